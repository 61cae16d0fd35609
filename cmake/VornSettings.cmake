# Settings every target of the project shares: language level, warnings and Qt's safety macros.
add_library(vorn_settings INTERFACE)
target_compile_features(vorn_settings INTERFACE cxx_std_20)
target_compile_options(vorn_settings INTERFACE -Wall -Wextra -Wpedantic
    $<$<BOOL:${VORN_WARNINGS_AS_ERRORS}>:-Werror>)
target_compile_definitions(vorn_settings INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_KEYWORDS
    QT_USE_QSTRINGBUILDER)
target_include_directories(vorn_settings INTERFACE ${PROJECT_SOURCE_DIR}/src)
