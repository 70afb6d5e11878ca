// What the station knows of a device as it lets go, decided from the evidence in its run.
#include "device_run/device_state.h"

#include <gtest/gtest.h>

#include <ostream>

namespace uprovia {
namespace {

// The evidence one device's run can leave, one column each.
struct Evidence {
    const char* name;
    bool ran;
    bool loaderAnswered;
    bool upgradeRan;
    bool erasingBegan;
    bool readBackComplete;
    bool runCommandSent; // the upgrade's execute phase sent it
    bool releaseSent;    // a release after a failed model check sent it
    DeviceState state;
};

void PrintTo(const Evidence& e, std::ostream* out) {
    *out << e.name;
}

DeviceRun RunOf(const Evidence& e) {
    DeviceRun run;
    run.ran = e.ran;
    run.connect.loaderAnswered = e.loaderAnswered;
    if (e.upgradeRan) {
        run.upgrade = UpgradeResult{};
        run.upgrade->erasingBegan = e.erasingBegan;
        run.upgrade->readBackComplete = e.readBackComplete;
        if (e.runCommandSent) {
            run.upgrade->runAnswered = false; // sent, whether answered or not
        }
    }
    if (e.releaseSent) {
        run.release = ReleaseResult{.sent = true, .answered = true, .detail = {}};
    }
    return run;
}

class DeviceStateFromEvidence : public ::testing::TestWithParam<Evidence> {};

TEST_P(DeviceStateFromEvidence, IsDecidedByWhatWasSentAndSeen) {
    EXPECT_EQ(DeviceStateOf(RunOf(GetParam())), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Evidence, DeviceStateFromEvidence,
    ::testing::Values(Evidence{"NeverStarted", false, false, false, false, false, false, false,
                               DeviceState::Unreached},
                      Evidence{"NoLoaderAnswered", true, false, false, false, false, false, false,
                               DeviceState::Unreached},
                      Evidence{"LoaderAnsweredNothingSent", true, true, false, false, false, false,
                               false, DeviceState::InLoader},
                      Evidence{"UpgradeFailedBeforeErasing", true, true, true, false, false, false,
                               false, DeviceState::InLoader},
                      Evidence{"ReleasedAfterAFailedModelCheck", true, true, false, false, false,
                               false, true, DeviceState::Released},
                      Evidence{"ErasedThenProgramFailed", true, true, true, true, false, false,
                               false, DeviceState::InLoaderErased},
                      Evidence{"ReadBackWholeButNoRunCommand", true, true, true, true, true, false,
                               false, DeviceState::InLoaderErased},
                      Evidence{"RunCommandWithoutAWholeReadBack", true, true, true, true, false,
                               true, false, DeviceState::InLoaderErased},
                      Evidence{"RunCommandAfterAWholeReadBack", true, true, true, true, true, true,
                               false, DeviceState::RunningNew}),
    [](const ::testing::TestParamInfo<Evidence>& param) { return param.param.name; });

TEST(DeviceStateKey, SpellsEachStateAsRecordsDo) {
    EXPECT_STREQ(DeviceStateKey(DeviceState::Unreached), "unreached");
    EXPECT_STREQ(DeviceStateKey(DeviceState::InLoader), "in-loader");
    EXPECT_STREQ(DeviceStateKey(DeviceState::Released), "released");
    EXPECT_STREQ(DeviceStateKey(DeviceState::InLoaderErased), "in-loader-erased");
    EXPECT_STREQ(DeviceStateKey(DeviceState::RunningNew), "running-new");
}

} // namespace
} // namespace uprovia
