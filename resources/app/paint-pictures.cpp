// Paints the pictures of the login and settings dialogs (login.png, settings.png and their @2x forms).
// Not part of the build. Run: g++ -std=c++20 -fPIC paint-pictures.cpp $(pkg-config --cflags --libs Qt6Gui) &&
// QT_QPA_PLATFORM=offscreen ./a.out .
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

// 24x24 login picture: a person on a blue disc.
static QImage login(int s)
{
    // The image starts transparent so the corners outside the round disc stay see-through in the
    // saved PNG.
    QImage img(s, s, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawing is done on a 24-unit design grid. Scaling by s/24 lets login(48) paint the same
    // shape at twice the pixels, e.g. the disc's 0.5–23.5 span becomes 1–47.
    p.scale(s / 24.0, s / 24.0);
    QLinearGradient g(0, 0, 0, 24);
    g.setColorAt(0, QColor(0x4a, 0x90, 0xe2));
    g.setColorAt(1, QColor(0x1c, 0x4f, 0x9c));
    p.setPen(QPen(QColor(0x16, 0x3d, 0x7a), 1));
    p.setBrush(g);
    // The disc is inset by half a unit so its 1-unit pen, centred on the outline, stays inside the
    // canvas.
    p.drawEllipse(QRectF(0.5, 0.5, 23, 23));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(8, 4.5, 8, 8));
    QPainterPath body;
    body.moveTo(4.5, 20);
    // Two curves rise from the shoulder at (4.5, 20) to the neck point (12, 13.5) and fall to
    // (19.5, 20). The third curve closes the figure with a shallow bottom edge.
    body.cubicTo(5.5, 15, 8.5, 13.5, 12, 13.5);
    body.cubicTo(15.5, 13.5, 18.5, 15, 19.5, 20);
    body.cubicTo(17, 22.3, 7, 22.3, 4.5, 20);
    p.drawPath(body);
    return img;
}

// 16x16 settings glyph: a grey gear.
static QImage gear(int s)
{
    QImage img(s, s, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(s / 16.0, s / 16.0);
    // The origin moves to the centre so the gear's points can be computed in polar form around (0,
    // 0).
    p.translate(8, 8);
    QPainterPath path;
    const int teeth = 8;
    const double rOut = 7.3, rIn = 5.4;
    // The outline has 32 points, four per tooth, spaced 2π/32 apart. Indices with i%4 of 0 or 1
    // sit on the outer radius (a tooth top), and 2 or 3 on the inner one. The −π/32 shift puts
    // points 0 and 1 at ±π/32, which centres the first tooth on angle 0.
    for (int i = 0; i < teeth * 4; ++i) {
        double a = (i / double(teeth * 4)) * 2 * M_PI - M_PI / (teeth * 4);
        double r = ((i % 4) == 0 || (i % 4) == 1) ? rOut : rIn;
        QPointF pt(r * std::cos(a), r * std::sin(a));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(QPointF(0, 0), 2.4, 2.4);
    // Subtracting the hole makes the centre a real gap, so neither the gradient nor the pen fills
    // it. The outline is stroked around it too.
    path = path.subtracted(hole);
    p.setPen(QPen(QColor(0x3a, 0x3a, 0x3a), 0.8));
    QLinearGradient g(0, -8, 0, 8);
    g.setColorAt(0, QColor(0x9a, 0x9a, 0x9a));
    g.setColorAt(1, QColor(0x5a, 0x5a, 0x5a));
    p.setBrush(g);
    p.drawPath(path);
    return img;
}

// The output folder is the first argument. Each picture is saved at 1x and at 2x size under its
// @2x name.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QString dir = QString::fromLocal8Bit(argv[1]);
    login(24).save(dir + QStringLiteral("/login.png"));
    login(48).save(dir + QStringLiteral("/login@2x.png"));
    gear(16).save(dir + QStringLiteral("/settings.png"));
    gear(32).save(dir + QStringLiteral("/settings@2x.png"));
}
