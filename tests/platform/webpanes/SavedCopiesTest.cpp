#include "platform/webpanes/SavedCopies.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace qiwu::platform {
namespace {

class SavedCopiesTest : public testing::Test {
protected:
    test::TempFolder m_data;
    SavedCopies m_copies{m_data / "copies", PaneHome::ofSite("site:8080"), {"/topapp", "/app"}};

    std::vector<fs::path> files() const {
        std::vector<fs::path> found;
        if (fs::exists(m_data.native() / "copies")) {
            for (const fs::directory_entry& entry : fs::directory_iterator(m_data.native() / "copies")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }
};

struct KeptCase {
    const char* address;
    bool kept;
};

TEST_F(SavedCopiesTest, KeepsTheCatalogueAddressesOnly) {
    const KeptCase cases[] = {
        {"http://site:8080/app", true},
        {"http://SITE:8080/topapp", true},
        {"http://site:8080/app?page=2#top", true},
        {"https://site:8080/app", true},
        {"http://site:8080/%61pp", true},
        {"http://site:8080/app/", false},
        {"http://site:8080/", false},
        {"http://site:8080/other", false},
        {"http://site:8080/csapp", false},
        {"http://site:8081/app", false},
        {"http://other:8080/app", false},
        {"http://site/app", false},
        {"file:///app", false},
    };
    for (const KeptCase& c : cases) {
        EXPECT_EQ(m_copies.keeps(QUrl(QString::fromUtf8(c.address))), c.kept) << c.address;
    }
}

// A page that sends the pane to ever new queries of a catalogue address has one copy, the last.
TEST_F(SavedCopiesTest, QueriesAndFragmentsShareOneCopy) {
    for (int i = 0; i < 5; ++i) {
        m_copies.save(QUrl(QStringLiteral("http://site:8080/app?n=%1#f%1").arg(i)),
                      QByteArray("page ") + QByteArray::number(i));
    }
    m_copies.save(QUrl(QStringLiteral("http://site:8080/elsewhere")), "not kept");
    EXPECT_EQ(files().size(), 1U);
    EXPECT_EQ(m_copies.read(QUrl(QStringLiteral("http://site:8080/app"))), QStringLiteral("page 4"));
    EXPECT_EQ(m_copies.read(QUrl(QStringLiteral("http://site:8080/topapp"))), std::nullopt);
}

TEST_F(SavedCopiesTest, ACopyOverItsBoundIsNeitherSavedNorRead) {
    const QUrl app(QStringLiteral("http://site:8080/app"));
    m_copies.save(app, QByteArray(SavedCopies::largestCopy + 1, 'x'));
    EXPECT_TRUE(files().empty());

    m_copies.save(app, QByteArray(SavedCopies::largestCopy, 'x'));
    ASSERT_EQ(files().size(), 1U);
    EXPECT_EQ(m_copies.read(app)->size(), qsizetype(SavedCopies::largestCopy));
    // Grown on disk by another hand, it is not shown.
    test::writeNative(files().front(), std::string(SavedCopies::largestCopy + 1, 'x'));
    EXPECT_EQ(m_copies.read(app), std::nullopt);
}

// Copies another site host left behind go, oldest first, once all copies would outgrow their bound;
// other files of the folder stay.
TEST_F(SavedCopiesTest, TheOldestCopiesGoOnceAllOutgrowTheirBound) {
    const fs::path folder = m_data.native() / "copies";
    fs::create_directories(folder);
    const std::string full(SavedCopies::largestCopy, 'x');
    const auto now = fs::file_time_type::clock::now();
    std::vector<fs::path> left;
    for (int i = 0; i < 5; ++i) {
        left.push_back(folder / (std::string(31, 'a') + std::to_string(i) + ".html"));
        test::writeNative(left.back(), full);
        // left[0] is the oldest.
        fs::last_write_time(left.back(), now - std::chrono::hours(10 - i));
    }
    test::writeNative(folder / "notes.txt", full);

    const QUrl app(QStringLiteral("http://site:8080/app"));
    m_copies.save(app, QByteArray(full.data(), qsizetype(full.size())));
    static_assert(SavedCopies::allCopies == 4 * SavedCopies::largestCopy);
    EXPECT_FALSE(fs::exists(left[0]));
    EXPECT_FALSE(fs::exists(left[1]));
    EXPECT_TRUE(fs::exists(left[2]));
    EXPECT_TRUE(fs::exists(left[3]));
    EXPECT_TRUE(fs::exists(left[4]));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_TRUE(m_copies.read(app).has_value());
}

} // namespace
} // namespace qiwu::platform
