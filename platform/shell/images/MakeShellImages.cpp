// Draws the launcher's own pictures (window icon, picture buttons and boxes) into PNG files, so the
// resource file holds plain images that anyone can redraw: run it with the images folder as argument
// (QT_QPA_PLATFORM=offscreen works) after changing a drawing here.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>
#include <initializer_list>

namespace {

const QColor leafGreen(0x2e, 0x9e, 0x6b);
const QColor deepGreen(0x1d, 0x6e, 0x4b);
const QColor paleGreen(0xe8, 0xf6, 0xef);

QFont uiFont(int pixelSize, QFont::Weight weight) {
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Draws one picture at each scale: "name.png" at scale 1, "name@<n>x.png" at scale n, each with the
// drawing scaled, so a high-density screen gets sharp pixels rather than enlarged ones.
bool save(const QString& folder, const QString& name, QSize size, const std::function<void(QPainter&)>& draw,
          std::initializer_list<int> scales = {1, 2}) {
    bool ok = true;
    for (const int scale : scales) {
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.scale(scale, scale);
            draw(painter);
        }
        QString fileName = name;
        if (scale != 1) {
            fileName.insert(fileName.lastIndexOf(QLatin1Char('.')), QStringLiteral("@%1x").arg(scale));
        }
        const bool saved = image.save(QDir(folder).filePath(fileName), "PNG");
        std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(fileName));
        ok &= saved;
    }
    return ok;
}

// A plane tree leaf: two arcs meeting at the tip, with a midrib.
void drawLeaf(QPainter& painter, QRectF box, const QColor& colour) {
    QPainterPath leaf;
    leaf.moveTo(box.center().x(), box.bottom());
    leaf.cubicTo(box.left() - box.width() * 0.1, box.bottom() - box.height() * 0.35,
                 box.left() + box.width() * 0.1, box.top() + box.height() * 0.15, box.center().x(),
                 box.top());
    leaf.cubicTo(box.right() - box.width() * 0.1, box.top() + box.height() * 0.15,
                 box.right() + box.width() * 0.1, box.bottom() - box.height() * 0.35, box.center().x(),
                 box.bottom());
    painter.fillPath(leaf, colour);
    painter.setPen(QPen(QColor(255, 255, 255, 150), qMax(1.0, box.width() / 22)));
    painter.drawLine(QPointF(box.center().x(), box.bottom() - box.height() * 0.05),
                     QPointF(box.center().x(), box.top() + box.height() * 0.25));
}

void roundedPanel(QPainter& painter, QRectF box, qreal radius, const QColor& top, const QColor& bottom) {
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, gradient);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IMAGES-FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    bool ok = true;

    // Window and tray icon: a green leaf on a white rounded tile. The 256-pixel drawing is also the
    // source of the desktop's icons, which the build scales down from it.
    ok &= save(folder, QStringLiteral("window-icon.png"), {64, 64},
               [](QPainter& p) {
                   roundedPanel(p, QRectF(2, 2, 60, 60), 12, leafGreen.lighter(115), deepGreen);
                   drawLeaf(p, QRectF(17, 9, 30, 46), Qt::white);
                   p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
                   p.drawLine(QPointF(32, 54), QPointF(32, 59));
               },
               {1, 2, 4});

    // The hide button on the title strip: a cross, drawn light on the strip's green.
    ok &= save(folder, QStringLiteral("hide-cross.png"), {44, 43}, [](QPainter& p) {
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(15, 14.5), QPointF(29, 28.5));
        p.drawLine(QPointF(29, 14.5), QPointF(15, 28.5));
    });

    // The second hide button, below the strip: a dash in a soft round badge.
    ok &= save(folder, QStringLiteral("hide-dash.png"), {45, 43}, [](QPainter& p) {
        p.setBrush(QColor(255, 255, 255, 230));
        p.setPen(QPen(leafGreen, 1.5));
        p.drawEllipse(QRectF(9.5, 8.5, 26, 26));
        p.setPen(QPen(deepGreen, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 21.5), QPointF(29, 21.5));
    });

    // The button that opens the online catalogue: a plus badge and "加载应用".
    ok &= save(folder, QStringLiteral("load-apps.png"), {202, 78}, [](QPainter& p) {
        roundedPanel(p, QRectF(4, 6, 194, 66), 10, QColor(0xff, 0x9f, 0x43), QColor(0xf0, 0x6c, 0x1a));
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(18, 22, 34, 34));
        p.setPen(QPen(QColor(0xf0, 0x6c, 0x1a), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(35, 30), QPointF(35, 48));
        p.drawLine(QPointF(26, 39), QPointF(44, 39));
        p.setPen(Qt::white);
        p.setFont(uiFont(24, QFont::Bold));
        p.drawText(QRectF(60, 6, 132, 66), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("加载应用"));
    });

    // The picture above the "top applications" pane: a heading with three small leaves.
    ok &= save(folder, QStringLiteral("top-apps.png"), {202, 73}, [](QPainter& p) {
        roundedPanel(p, QRectF(1, 4, 200, 64), 8, paleGreen, QColor(0xd2, 0xee, 0xe0));
        drawLeaf(p, QRectF(14, 18, 14, 24), leafGreen);
        drawLeaf(p, QRectF(26, 24, 11, 19), leafGreen.lighter(125));
        drawLeaf(p, QRectF(6, 26, 10, 17), deepGreen);
        p.setPen(deepGreen);
        p.setFont(uiFont(20, QFont::Bold));
        p.drawText(QRectF(44, 10, 150, 32), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("热门应用"));
        p.setPen(QColor(0x55, 0x77, 0x66));
        p.setFont(uiFont(12, QFont::Normal));
        p.drawText(QRectF(44, 40, 150, 20), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("卖家都在用的好工具"));
    });

    // Back from the online catalogue to the installed applications.
    ok &= save(folder, QStringLiteral("back.png"), {83, 31}, [](QPainter& p) {
        roundedPanel(p, QRectF(2, 3, 79, 25), 6, leafGreen.lighter(110), deepGreen);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(19, 10), QPointF(13, 15.5), QPointF(19, 21)}));
        p.setFont(uiFont(14, QFont::Bold));
        p.drawText(QRectF(26, 3, 52, 25), Qt::AlignCenter, QStringLiteral("返回"));
    });

    return ok ? 0 : 1;
}
