#include "platform/catalogue/CatalogueView.h"

#include "common/gui/GuiText.h"
#include "common/os/FileSystem.h"
#include "platform/catalogue/CatalogueScan.h"

#include <QByteArrayView>
#include <QFontMetrics>
#include <QIcon>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>

#include <vector>

namespace qiwu::platform {

void configureCatalogueList(QListWidget& list) {
    list.setViewMode(QListView::IconMode);
    list.setIconSize(catalogueIconSize);
    list.setWrapping(true);
    list.setFlow(QListView::LeftToRight);
    list.setResizeMode(QListView::Adjust);
    // IconMode lets the user drag items about by default; a moved item would no longer sit where its
    // row, and so its key, suggests.
    list.setMovement(QListView::Static);
    list.setDragEnabled(false);
    list.setEditTriggers(QAbstractItemView::NoEditTriggers);
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    list.setWordWrap(true);
    list.setTextElideMode(Qt::ElideRight);
    // A fixed grid keeps the rows straight whatever the titles' lengths: the icon plus two lines of
    // title, and a little air around them.
    const int lines = 2 * QFontMetrics(list.font()).lineSpacing();
    list.setGridSize(QSize(catalogueIconSize.width() + 16, catalogueIconSize.height() + lines + 12));
    list.setUniformItemSizes(true);
}

QImage catalogueIcon(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    // The format is told by the content, not the name: the file is always called ".gif", but a
    // picture in another format Qt reads shows just as well.
    const QImage picture =
        QImage::fromData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (picture.isNull()) {
        return {};
    }

    // Grey is cleared before any scaling: smoothing would blend it into its neighbours, and the blend
    // would no longer match the colour.
    QImage masked = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < masked.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x) {
            if (line[x] == catalogueTransparentColour) {
                line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    masked.convertTo(QImage::Format_ARGB32_Premultiplied);

    // Smaller pictures keep their size: blowing up a small icon only blurs it.
    if (masked.width() > catalogueIconSize.width() || masked.height() > catalogueIconSize.height()) {
        masked = masked.scaled(catalogueIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    QImage cell(catalogueIconSize, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    QPainter painter(&cell);
    painter.drawImage((catalogueIconSize.width() - masked.width()) / 2,
                      (catalogueIconSize.height() - masked.height()) / 2, masked);
    painter.end();
    return cell;
}

QImage cataloguePlaceholder() {
    QImage cell(catalogueIconSize, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    QPainter painter(&cell);
    painter.setRenderHint(QPainter::Antialiasing);

    // A pale card with a window outline on it: plainly "an application", yet clearly not its own icon.
    const QRectF card(22.5, 15.5, 110, 110);
    painter.setPen(QPen(QColor(0xc8, 0xcc, 0xd2), 1.5));
    painter.setBrush(QColor(0xf1, 0xf3, 0xf5));
    painter.drawRoundedRect(card, 14, 14);

    const QRectF window(47.5, 45.5, 60, 48);
    painter.setPen(QPen(QColor(0x9a, 0xa0, 0xa8), 3));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(window, 5, 5);
    painter.drawLine(QPointF(window.left(), window.top() + 12), QPointF(window.right(), window.top() + 12));
    painter.end();
    return cell;
}

void fillCatalogue(QListWidget& list, text::TextList& catalogueKeys) {
    list.clear();
    catalogueKeys = text::TextList{};
    const std::vector<CatalogueItem> items = scanCatalogue(os::currentFolder());

    // The fill's image list starts empty: an item's image index counts the pictures before it.
    int imageCount = 0;
    const QIcon placeholder(QPixmap::fromImage(cataloguePlaceholder()));
    for (const CatalogueItem& item : items) {
        const QImage icon = catalogueIcon(item.iconBytes);
        int imageIndex = -1;
        if (!icon.isNull()) {
            imageIndex = imageCount++;
        }

        auto* row = new QListWidgetItem(gui::fromGbk(item.entry.title), &list);
        row->setIcon(imageIndex < 0 ? placeholder : QIcon(QPixmap::fromImage(icon)));
        row->setData(catalogueImageIndexRole, imageIndex);
        catalogueKeys.push_back(item.entry.key);
    }
}

} // namespace qiwu::platform
