#include "platform/webpanes/PaneEvents.h"

#include "platform/webpanes/PaneBridge.h"

#include "tests/support/Printing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qiwu::platform {
namespace {

// Writes down what a pane event set off, in order.
class RecordingActions final : public PaneRequestActions {
public:
    std::vector<std::string> calls;
    std::function<void()> duringStart;

    void requestStart(const text::Text& key) override {
        calls.push_back("start:" + key);
        if (duringStart) {
            duringStart();
        }
    }
    void fillCatalogue() override { calls.emplace_back("fill"); }
    void openPurchase() override { calls.emplace_back("purchase"); }
    void tellSiteOffline() override { calls.emplace_back("offline"); }
};

struct Case {
    const char* name;
    PaneEventType type;
    bool armed;
    bool busy;
    PaneElement element;
    bool purchaseAllowed;
    PaneDecision expected;
    std::vector<std::string> calls;
    bool armedAfter;
    // The pane shows a saved copy or the notice.
    bool standingIn = false;
};

const std::vector<Case> cases = {
    {"click on ryx starts and refills",
     PaneEventType::Click,
     false,
     false,
     {"notes", "ryx"},
     true,
     PaneDecision::Stop,
     {"start:notes", "fill"},
     true},
    {"click on ryx when armed",
     PaneEventType::Click,
     true,
     false,
     {"notes", "ryx"},
     false,
     PaneDecision::Stop,
     {"start:notes", "fill"},
     true},
    {"ryx without id asks for the empty key",
     PaneEventType::Click,
     false,
     false,
     {"", "ryx"},
     true,
     PaneDecision::Stop,
     {"start:", "fill"},
     true},
    {"names are case-sensitive",
     PaneEventType::Click,
     false,
     false,
     {"notes", "RYX"},
     true,
     PaneDecision::Stop,
     {},
     true},
    {"name with a blank is another name",
     PaneEventType::Click,
     false,
     false,
     {"notes", "ryx "},
     true,
     PaneDecision::Stop,
     {},
     true},
    {"ryxpay in the catalogue pane",
     PaneEventType::Click,
     false,
     false,
     {"pay", "ryxpay"},
     true,
     PaneDecision::Stop,
     {"purchase"},
     true},
    {"ryxpay in the featured pane",
     PaneEventType::Click,
     false,
     false,
     {"pay", "ryxpay"},
     false,
     PaneDecision::Stop,
     {},
     true},
    {"plain link is stopped",
     PaneEventType::Click,
     false,
     false,
     {"", ""},
     true,
     PaneDecision::Stop,
     {},
     true},
    {"first mouse move counts as a click",
     PaneEventType::MouseMove,
     false,
     false,
     {"notes", "ryx"},
     true,
     PaneDecision::Stop,
     {"start:notes", "fill"},
     true},
    {"later mouse move does nothing",
     PaneEventType::MouseMove,
     true,
     false,
     {"notes", "ryx"},
     true,
     PaneDecision::Stop,
     {},
     true},
    {"wheel goes on and does not arm",
     PaneEventType::Wheel,
     false,
     false,
     {"notes", "ryx"},
     true,
     PaneDecision::Continue,
     {},
     false},
    {"double-click does not qualify",
     PaneEventType::DoubleClick,
     false,
     false,
     {"notes", "ryx"},
     true,
     PaneDecision::Stop,
     {},
     false},
    {"entering does not qualify",
     PaneEventType::Entering,
     false,
     false,
     {"pay", "ryxpay"},
     true,
     PaneDecision::Stop,
     {},
     false},
    {"context menu is stopped",
     PaneEventType::ContextMenu,
     true,
     false,
     {"", ""},
     true,
     PaneDecision::Stop,
     {},
     true},
    {"click while busy passes over",
     PaneEventType::Click,
     false,
     true,
     {"notes", "ryx"},
     true,
     PaneDecision::NoDecision,
     {},
     true},
    {"first mouse move while busy passes over",
     PaneEventType::MouseMove,
     false,
     true,
     {"pay", "ryxpay"},
     true,
     PaneDecision::NoDecision,
     {},
     true},
    {"wheel while busy still goes on",
     PaneEventType::Wheel,
     true,
     true,
     {"notes", "ryx"},
     true,
     PaneDecision::Continue,
     {},
     true},
    {"button down while busy is stopped",
     PaneEventType::ButtonDown,
     true,
     true,
     {"notes", "ryx"},
     true,
     PaneDecision::Stop,
     {},
     true},
    // A saved copy is whatever the network gave once: its elements start and add nothing.
    {"click on ryx in a stand-in tells the site is offline",
     PaneEventType::Click,
     false,
     false,
     {"notes", "ryx"},
     true,
     PaneDecision::Stop,
     {"offline"},
     true,
     true},
    {"first mouse move over ryx in a stand-in only arms",
     PaneEventType::MouseMove,
     false,
     false,
     {"notes", "ryx"},
     true,
     PaneDecision::Stop,
     {},
     true,
     true},
    {"ryxpay in a stand-in opens the purchase window",
     PaneEventType::Click,
     false,
     false,
     {"pay", "ryxpay"},
     true,
     PaneDecision::Stop,
     {"purchase"},
     true,
     true},
};

class PaneEventsTest : public testing::TestWithParam<Case> {};

TEST_P(PaneEventsTest, DecidesAndActs) {
    const Case& c = GetParam();
    PaneFlags flags{c.armed, c.busy};
    RecordingActions actions;
    EXPECT_EQ(handlePaneEvent(flags, c.element, c.type,
                              {.purchaseAllowed = c.purchaseAllowed, .standingIn = c.standingIn}, actions),
              c.expected);
    EXPECT_EQ(actions.calls, c.calls);
    EXPECT_EQ(flags.armed, c.armedAfter);
    EXPECT_EQ(flags.busy, c.busy);
}

INSTANTIATE_TEST_SUITE_P(Table, PaneEventsTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return test::testName(info.param.name);
                         });

TEST(PaneEventsReentry, EventDuringStartPassesOverAndBusyEnds) {
    PaneFlags flags;
    RecordingActions actions;
    std::vector<PaneDecision> inner;
    // A start request lets waiting events run; a pane click among them must not start a second one.
    actions.duringStart = [&] {
        EXPECT_TRUE(flags.busy);
        inner.push_back(handlePaneEvent(flags, {"other", "ryx"}, PaneEventType::Click,
                                        {.purchaseAllowed = true}, actions));
    };
    EXPECT_EQ(
        handlePaneEvent(flags, {"notes", "ryx"}, PaneEventType::Click, {.purchaseAllowed = true}, actions),
        PaneDecision::Stop);
    EXPECT_EQ(inner, std::vector<PaneDecision>{PaneDecision::NoDecision});
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"start:notes", "fill"}));
    EXPECT_FALSE(flags.busy);
}

TEST(PaneEventsReentry, ArmedByOnePaneHoldsForTheOther) {
    PaneFlags flags;
    RecordingActions actions;
    handlePaneEvent(flags, {"", ""}, PaneEventType::MouseMove, {}, actions);
    EXPECT_EQ(handlePaneEvent(flags, {"notes", "ryx"}, PaneEventType::MouseMove, {.purchaseAllowed = true},
                              actions),
              PaneDecision::Stop);
    EXPECT_TRUE(actions.calls.empty());
}

// The page cancels default actions by itself; its rule must be the handler's when no request is busy.
TEST(PaneCancelRule, AgreesWithTheHandlerForEveryReportedType) {
    for (const PaneEventType type :
         {PaneEventType::Click, PaneEventType::DoubleClick, PaneEventType::ButtonDown,
          PaneEventType::MouseMove, PaneEventType::ButtonUp, PaneEventType::Wheel, PaneEventType::ContextMenu,
          PaneEventType::Scroll, PaneEventType::Entering, PaneEventType::Leaving, PaneEventType::Focus,
          PaneEventType::FocusLoss, PaneEventType::SelectionStart}) {
        PaneFlags flags;
        RecordingActions actions;
        const bool stopped =
            handlePaneEvent(flags, {"", ""}, type, {.purchaseAllowed = true}, actions) == PaneDecision::Stop;
        EXPECT_EQ(paneCancelsDefault(type), stopped) << static_cast<long long>(type);
    }
}

} // namespace
} // namespace qiwu::platform
