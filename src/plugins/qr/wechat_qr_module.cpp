// The WeChat QR module: the SVG renderer and the QR encoder, loaded when a QR order is first shown.
#include "pos/screens/wechat/wechat_qr_image.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

#include <qrencode.h>

namespace {

// A QR code is dark on light whatever the theme: scanners read nothing else reliably.
QImage blank(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColorConstants::White);
    return image;
}

QImage fromSvg(const QByteArray &svg, int side)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    QImage image = blank(side);
    QPainter p(&image);
    renderer.render(&p, QRectF(0, 0, side, side));
    return image;
}

// Splits at the first comma: "data:image/png;base64,AAAA" has it at index 21, so the head is the
// 16 characters after "data:", "image/png;base64". The fixed 5 relies on render having checked
// that prefix. Without ";base64" at the end of the head, the payload is read as percent-encoded.
QImage fromDataUrl(const QString &url, int side)
{
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    if (comma < 0)
        return {};
    const QString head = url.mid(5, comma - 5).toLower();
    const QByteArray payload = url.mid(comma + 1).toLatin1();
    const QByteArray bytes = head.endsWith(QLatin1String(";base64")) ? QByteArray::fromBase64(payload)
                                                                     : QByteArray::fromPercentEncoding(payload);
    if (head.startsWith(QLatin1String("image/svg+xml")))
        return fromSvg(bytes, side);
    if (!head.startsWith(QLatin1String("image/")))
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // The size comes from the image header, so an oversized bitmap is refused before its pixels
    // are decoded. A format that can't tell its size up front is refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > WechatQrImage::kMaxBitmapSide ||
        size.height() > WechatQrImage::kMaxBitmapSide)
        return {};
    const QImage read = reader.read();
    if (read.isNull())
        return {};
    QImage image = blank(side);
    QPainter p(&image);
    // Stretched to the square whatever its proportions; transparent parts show the white beneath.
    p.drawImage(QRect(0, 0, side, side), read);
    return image;
}

QImage fromText(const QString &text, int side)
{
    // Version 0 lets the library pick the smallest symbol that fits, and the last argument keeps
    // upper and lower case apart. Text too long for any symbol gives null.
    QRcode *code = QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    const int n = code->width;
    const int quiet = 4;
    QImage image = blank(side);
    QPainter p(&image);
    // The four light modules on each side count towards the width: with n = 21 and side = 290, a
    // module is 290 / 29 = 10 pixels and the first dark one starts at 40.
    const qreal module = qreal(side) / (n + 2 * quiet);
    p.setPen(Qt::NoPen);
    p.setBrush(QColorConstants::Black);
    // One byte per module, row by row; only its lowest bit says dark, the others carry the
    // encoder's own marks.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (code->data[y * n + x] & 1)
                p.drawRect(QRectF((x + quiet) * module, (y + quiet) * module, module, module));
    QRcode_free(code);
    return image;
}

// Markup wins when it yields an image; if it is absent, too long, of another kind or undecodable,
// the code URL is encoded instead. A null image means neither worked.
QImage render(const std::optional<QString> &markup, const std::optional<QString> &codeUrl, int side)
{
    if (markup && !markup->isEmpty() && markup->size() <= WechatQrImage::kMaxMarkupChars) {
        const QString m = markup->trimmed();
        QImage image;
        if (m.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
            image = fromDataUrl(m, side);
        else if (m.contains(QLatin1String("<svg"), Qt::CaseInsensitive))
            image = fromSvg(m.toUtf8(), side);
        if (!image.isNull())
            return image;
    }
    if (codeUrl && !codeUrl->isEmpty() && codeUrl->size() <= WechatQrImage::kMaxCodeUrl)
        return fromText(*codeUrl, side);
    return {};
}

} // namespace

class QtWechatQrModule final : public QObject, public WechatQrModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WechatQrModule_iid)
    Q_INTERFACES(WechatQrModule)

public:
    QImage render(const std::optional<QString> &markup, const std::optional<QString> &codeUrl, int side) override
    {
        // The leading :: reaches the free function above; without it the method would call itself
        // without end.
        return ::render(markup, codeUrl, side);
    }
};

#include "wechat_qr_module.moc"
