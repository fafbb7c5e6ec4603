// The catalogue list view on a real widget: what each item shows, that catalogueKeys stays in step
// with the items through fills, and how the icons are made from the picture files.
#include "platform/catalogue/CatalogueView.h"

#include "common/os/Encoding.h"
#include "common/os/FileSystem.h"
#include "platform/catalogue/CatalogueScan.h"
#include "tests/support/TempFolder.h"

#include <QBuffer>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

using namespace qiwu;
namespace fs = std::filesystem;

namespace {

text::Text gbk(const char* utf8) {
    return os::utf8ToGbk(utf8).value_or("?");
}

// A 2 x 2 GIF89a built by hand for these tests. Global colour table of four entries: 0 grey
// (128,128,128), 1 red, 2 blue, 3 grey with one step less blue (128,128,127). Pixels, row by row:
// red, grey / near-grey, blue, i.e. indices 1 0 3 2. LZW with minimum code size 2 (clear 4, end 5):
// the codes clear, 1, 0, 3 take 3 bits; after the decoder has added entries 6 and 7 its next code is 8,
// so 2 and end take 4 bits. Packed from the low bit up: 0x0C 0x26 0x05.
const QByteArray tinyGif = QByteArray::fromHex("474946383961" // "GIF89a"
                                               "0200"
                                               "0200"
                                               "91"
                                               "00"
                                               "00" // screen 2 x 2, table of 4
                                               "808080"
                                               "ff0000"
                                               "0000ff"
                                               "80807f"
                                               "2c"
                                               "0000"
                                               "0000"
                                               "0200"
                                               "0200"
                                               "00" // image 2 x 2
                                               "02"
                                               "03"
                                               "0c2605"
                                               "00"   // LZW data
                                               "3b"); // trailer

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A solid red picture of the given size whose left half is the transparent grey.
QImage halfGreyRed(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter(&image).fillRect(0, 0, width / 2, height, QColor(128, 128, 128));
    return image;
}

std::string bytesOf(const QByteArray& bytes) {
    return bytes.toStdString();
}

QImage iconOf(const QListWidgetItem* item) {
    return item->icon().pixmap(platform::catalogueIconSize).toImage();
}

// Two images are alike when they have the same size and the same colours pixel for pixel, whatever
// their formats.
bool sameImage(const QImage& a, const QImage& b) {
    return a.size() == b.size() &&
           a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class CatalogueViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempFolder> m_root;
    text::Text m_savedFolder;
    std::unique_ptr<QListWidget> m_list;
    text::TextList m_keys;

    void makeFile(const std::string& relative, std::string_view bytes = "") {
        std::string native = relative;
        std::replace(native.begin(), native.end(), '\\', '/');
        const fs::path path = m_root->native() / native;
        fs::create_directories(path.parent_path());
        test::writeNative(path, bytes);
    }

    void makeApp(const std::string& folder, const std::string& key, const text::Text& title,
                 const std::string& gif = {}) {
        makeFile(folder + "\\" + key + ".ryx", "program");
        makeFile(folder + "\\" + key + ".dat", "[ini]\r\nbt=" + title + "\r\n");
        if (!gif.empty()) {
            makeFile(folder + "\\" + key + ".gif", gif);
        }
    }

    QStringList texts() const {
        QStringList result;
        for (int row = 0; row < m_list->count(); ++row) {
            result << m_list->item(row)->text();
        }
        return result;
    }

    QList<int> imageIndices() const {
        QList<int> result;
        for (int row = 0; row < m_list->count(); ++row) {
            result << m_list->item(row)->data(platform::catalogueImageIndexRole).toInt();
        }
        return result;
    }

    void fill() { platform::fillCatalogue(*m_list, m_keys); }

private slots:
    void init() {
        m_root = std::make_unique<test::TempFolder>();
        m_savedFolder = os::currentFolder();
        QVERIFY(os::setCurrentFolder(m_root->path()));
        m_list = std::make_unique<QListWidget>();
        m_list->resize(810, 435);
        platform::configureCatalogueList(*m_list);
        m_keys.clear();
    }

    void cleanup() {
        m_list.reset();
        QVERIFY(os::setCurrentFolder(m_savedFolder));
        m_root.reset();
    }

    // The tree fixes the order whatever the system's listing order: a sub-folder's files come before
    // those of the folder holding it.
    void itemsShowTitlesWithKeysInStep() {
        makeApp("app\\notes", "notes", gbk("笔记本"), bytesOf(tinyGif));
        makeApp("app\\notes\\sub", "tool", gbk("工具"), "this is no picture");
        makeFile("app\\bare.ryx");
        // What an earlier fill left behind is replaced, not added to.
        m_list->addItem(QStringLiteral("stale"));
        m_keys = {"stale"};

        fill();
        QCOMPARE(texts(), (QStringList{QStringLiteral("工具"), QStringLiteral("笔记本"), QString()}));
        QCOMPARE(m_keys, (text::TextList{"tool", "notes", "bare"}));
        QCOMPARE(imageIndices(), (QList<int>{-1, 0, -1}));

        QVERIFY(sameImage(iconOf(m_list->item(1)), platform::catalogueIcon(bytesOf(tinyGif))));
        const QImage placeholder = platform::cataloguePlaceholder();
        QVERIFY(sameImage(iconOf(m_list->item(0)), placeholder));
        QVERIFY(sameImage(iconOf(m_list->item(2)), placeholder));
    }

    // The tiny GIF's four pixels keep their size and sit in the middle of the cell; only the exact
    // grey is see-through, and so is the cell around the picture.
    void smallPictureIsCentredWithGreyTransparent() {
        makeApp("app\\notes", "notes", "Notes", bytesOf(tinyGif));
        fill();
        QCOMPARE(m_list->count(), 1);
        const QImage icon = iconOf(m_list->item(0));
        QCOMPARE(icon.size(), platform::catalogueIconSize);
        const int left = (155 - 2) / 2;
        const int top = (140 - 2) / 2;
        QCOMPARE(icon.pixelColor(left, top), QColor(255, 0, 0));
        QCOMPARE(icon.pixelColor(left + 1, top).alpha(), 0);
        QCOMPARE(icon.pixelColor(left, top + 1), QColor(128, 128, 127));
        QCOMPARE(icon.pixelColor(left + 1, top + 1), QColor(0, 0, 255));
        QCOMPARE(icon.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(icon.pixelColor(left - 1, top).alpha(), 0);
        QCOMPARE(icon.pixelColor(left + 2, top + 1).alpha(), 0);
    }

    void iconFitting_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QRect>("picture"); // where the picture lands in the cell; empty for none
        QTest::newRow("the cell's size, as it is") << pngOf(halfGreyRed(155, 140)) << QRect(0, 0, 155, 140);
        QTest::newRow("twice the cell, halved") << pngOf(halfGreyRed(310, 280)) << QRect(0, 0, 155, 140);
        QTest::newRow("wide, fitted to the width") << pngOf(halfGreyRed(620, 140)) << QRect(0, 52, 155, 35);
        QTest::newRow("tall, fitted to the height") << pngOf(halfGreyRed(100, 280)) << QRect(52, 0, 50, 140);
        QTest::newRow("no picture") << QByteArray("GIF89a but nothing after") << QRect();
        QTest::newRow("no bytes") << QByteArray() << QRect();
    }

    // Pixels are read well inside each half, away from the seam the smoothing blends.
    void iconFitting() {
        QFETCH(QByteArray, bytes);
        QFETCH(QRect, picture);
        const QImage icon = platform::catalogueIcon(bytesOf(bytes));
        if (picture.isEmpty()) {
            QVERIFY(icon.isNull());
            return;
        }
        QCOMPARE(icon.size(), platform::catalogueIconSize);
        const int y = picture.center().y();
        QCOMPARE(icon.pixelColor(picture.left() + picture.width() / 4, y).alpha(), 0);
        QCOMPARE(icon.pixelColor(picture.left() + picture.width() * 3 / 4, y), QColor(255, 0, 0));
        if (picture.top() > 1) {
            QCOMPARE(icon.pixelColor(picture.left() + picture.width() * 3 / 4, picture.top() - 2).alpha(), 0);
        }
        if (picture.left() > 1) {
            QCOMPARE(icon.pixelColor(picture.left() - 2, y).alpha(), 0);
        }
        if (picture.right() < 153) {
            QCOMPARE(icon.pixelColor(picture.right() + 2, y).alpha(), 0);
        }
    }

    // Every fill starts a new image list, so a picture's index counts only the pictures of that fill.
    void refillDropsARemovedApplication() {
        makeApp("app\\a\\b", "first", "First", bytesOf(tinyGif));
        makeApp("app\\a", "second", "Second", bytesOf(tinyGif));
        makeFile("app\\third.ryx");
        fill();
        QCOMPARE(m_keys, (text::TextList{"first", "second", "third"}));
        QCOMPARE(imageIndices(), (QList<int>{0, 1, -1}));

        fs::remove(m_root->native() / "app/a/b/first.ryx");
        fill();
        QCOMPARE(texts(), (QStringList{QStringLiteral("Second"), QString()}));
        QCOMPARE(m_keys, (text::TextList{"second", "third"}));
        QCOMPARE(imageIndices(), (QList<int>{0, -1}));
    }

    void noAppFolderEmptiesListAndKeys() {
        makeApp("app", "only", "Only");
        fill();
        QCOMPARE(m_list->count(), 1);
        fs::remove_all(m_root->native() / "app");
        fill();
        QCOMPARE(m_list->count(), 0);
        QVERIFY(m_keys.empty());
    }

    // The configured view shows whole cells in rows that wrap, and double-clicking (which starts an
    // application) never opens an editor on the title.
    void iconsAreLaidOutInWrappingRows() {
        for (int i = 0; i < 6; ++i) {
            makeApp("app", "app" + std::to_string(i), "Application " + std::to_string(i), bytesOf(tinyGif));
        }
        fill();
        m_list->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));

        QCOMPARE(m_list->iconSize(), platform::catalogueIconSize);
        const QRect first = m_list->visualItemRect(m_list->item(0));
        const QRect second = m_list->visualItemRect(m_list->item(1));
        QVERIFY(first.width() >= 155 && first.height() >= 140);
        QCOMPARE(second.top(), first.top());
        QVERIFY(second.left() >= first.right());
        const QRect last = m_list->visualItemRect(m_list->item(5));
        QVERIFY2(last.top() > first.bottom(), "six cells of 155 pixels do not fit one row of 810");

        QTest::mouseDClick(m_list->viewport(), Qt::LeftButton, {}, first.center());
        QVERIFY(m_list->findChild<QLineEdit*>() == nullptr);
    }
};

QTEST_MAIN(CatalogueViewTest)
#include "CatalogueViewTest.moc"
