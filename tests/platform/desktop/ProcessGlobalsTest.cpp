/*
 * Checks when and in what order ProcessGlobals frees the objects it keeps, using objects whose
 * destructors write their names to a log. The log is declared outside the owner's scope, so it
 * outlives the last destructor that writes to it.
 */
#include "platform/desktop/ProcessGlobals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiwu::platform {
namespace {

// Notes in a shared log when it is freed.
struct Noted {
    Noted(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    ~Noted() { log.push_back(name); }
    std::vector<std::string>& log;
    std::string name;
};

TEST(ProcessGlobalsTest, FreesEveryObjectOnceInTheOrderKept) {
    std::vector<std::string> log;
    {
        ProcessGlobals globals;
        // The reference points at the kept object itself, so it may be used only until
        // releaseGlobals.
        Noted& keys = globals.keep(std::make_unique<Noted>(log, "catalogueKeys"));
        globals.keep(std::make_unique<Noted>(log, "stateStore"));
        globals.keep(std::make_unique<Noted>(log, "branding"));
        EXPECT_EQ(keys.name, "catalogueKeys");
        EXPECT_TRUE(log.empty());

        globals.releaseGlobals();
        EXPECT_EQ(log, (std::vector<std::string>{"catalogueKeys", "stateStore", "branding"}));
        globals.releaseGlobals();
    }
    // Neither the second call nor the end of the owner frees anything twice.
    EXPECT_EQ(log.size(), 3u);
}

TEST(ProcessGlobalsTest, TheOwnersEndFreesWhatWasNotReleased) {
    std::vector<std::string> log;
    {
        ProcessGlobals globals;
        globals.keep(std::make_unique<Noted>(log, "catalogueKeys"));
        globals.keep(std::make_unique<Noted>(log, "stateStore"));
    }
    // First kept, first freed: the reverse of how local variables end.
    EXPECT_EQ(log, (std::vector<std::string>{"catalogueKeys", "stateStore"}));
}

} // namespace
} // namespace qiwu::platform
