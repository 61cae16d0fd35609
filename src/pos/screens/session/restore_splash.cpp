/*
 * Stacks the brand mark, title, spinner and a line of text in one centred column; it has no logic,
 * and whoever shows it decides when it goes away.
 */
#include "pos/screens/session/restore_splash.h"

#include "ui/components/vorn_brand.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_spinner.h"
#include "ui/tokens/vorn_theme.h"

#include <QLabel>
#include <QVBoxLayout>

RestoreSplash::RestoreSplash(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("restoreSplash"));
    setProperty("vornRole", QStringLiteral("page"));
    // A plain QWidget subclass doesn't paint a style sheet background unless this attribute is
    // set.
    setAttribute(Qt::WA_StyledBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    // This stretch and the equal one at the end split the spare height, keeping the group in the
    // middle.
    column->addStretch(1);
    column->addWidget(VornBrand::mark(this), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(VornBrand::title(this), 0, Qt::AlignHCenter);
    column->addSpacing(24);
    auto *spinner = new VornSpinner(24, 2.5, VornTheme::installed()->base.primary, this);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    QLabel *text = VornLabels::muted(kText, this);
    text->setObjectName(QStringLiteral("restoreText"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
}
