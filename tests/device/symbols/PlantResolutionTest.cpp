// Path resolution end to end against zuvo-devsim over TCP, on the plant device
// (tests/device/data/plant.json, some 300 symbols): after upload and refresh, user paths of every
// kind resolve to the device's paths, the resolved paths upload in turn and are then known by
// handle, and failures are clear and upload nothing.
#include "device/oxa/KavOxaDll.h"
#include "device/symbols/provider/OxaSymbolProvider.h"
#include "tests/device/DeviceDatatypes.h"
#include "tests/device/DevsimProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace ZuvoOxa {
namespace plant_resolution_test {

using ZuvoOxa::testing::DeviceDescriptionTypes;
using ZuvoOxa::testing::DevsimProcess;

class PlantResolution : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        devsim = std::make_unique<DevsimProcess>();
        const std::string path = DevsimProcess::data_path("data/plant.json");
        if (!devsim->start_with_file(path)) {
            startError = devsim->error();
        } else if (!ZuvoOxa::testing::load_description_types(path, types, startError)) {
            startError = "plant.json: " + startError;
        }
    }
    static void TearDownTestSuite() { devsim.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(startError.empty()) << startError;
        port_ = open_tcp_port("127.0.0.1", devsim->port());
        ASSERT_GT(port_, 0);
        RuntimeSettings settings = runtime_->settings();
        settings.target.port = 851;
        runtime_->set_settings(settings);
        ZuvoOxa::testing::store_datatypes(provider_, *runtime_, types.datatypes);
        std::vector<UniqueOxaPath> symbols(types.symbolNames.begin(), types.symbolNames.end());
        ASSERT_FALSE(provider_.update_symbols(runtime_, symbols, port_).failed());
        provider_.finish_refresh(*runtime_);
        provider_.refresh(*runtime_);
    }

    void TearDown() override
    {
        if (port_ > 0) {
            close_port(port_);
        }
    }

    static inline std::unique_ptr<DevsimProcess> devsim;
    static inline DeviceDescriptionTypes types;
    static inline std::string startError;
    OxaSymbolProvider provider_;
    RuntimeConfigPtr runtime_ = provider_.get_runtime("PLANT", false);
    std::int32_t port_ = -1;
};

TEST_F(PlantResolution, PathsOfEveryKindResolveAndUpload)
{
    // served: the simulated device answers the path (it serves members and array elements of
    // its symbols, also of alias types; a dereference or a property it does not know).
    const struct {
        const char* user;
        const char* device;
        bool served;
    } cases[] = {
        // Array elements: user indices from 0, device indices from the lower bound.
        {"GVL.cells3[0]", "GVL.cells3[-2]", true},
        {"GVL.matrix[2,1]", "GVL.matrix[3,1]", true},
        {"MAIN.line2.motors[0].speed", "MAIN.line2.motors[1].speed", true},
        {"MAIN.line3.cells[4]", "MAIN.line3.cells[2]", true},
        {"MAIN.station1.line.motors[3].serial", "MAIN.station1.line.motors[4].serial", true},
        // Pointers and references, with or without the marker.
        {"GVL.pMotor1.speed", "GVL.pMotor1^.speed", false},
        {"GVL.pMotor2^.mode", "GVL.pMotor2^.mode", false},
        {"MAIN.line4.drive.current", "MAIN.line4.drive^.current", false},
        {"GVL.rCount1", "GVL.rCount1`", true},
        // Aliases, properties, methods, a structure that contains itself, marked members.
        {"GVL.motorAlias1.speed", "GVL.motorAlias1.speed", true},
        {"GVL.speed1", "GVL.speed1", true},
        {"MAIN.station2.state", "MAIN.station2.state", false},
        {"MAIN.station1#reset", "MAIN.station1#reset", true},
        {"MAIN.cycle.next.next.value", "MAIN.cycle.next.next.value", true},
        {"MAIN.line1.count", "MAIN.line1.count", true},
        {"MAIN.line1.secret", "MAIN.line1.secret", true},
    };
    std::vector<UniqueOxaPath> toUpload;
    for (const auto& c : cases) {
        const PathResolution r = provider_.resolve_paths(*runtime_, UnqualifiedOxaPath(c.user), toUpload);
        EXPECT_FALSE(r.error.failed()) << c.user << ": " << r.error.message;
        EXPECT_EQ(r.path.str(), c.device) << c.user;
    }
    // GVL.speed1 and MAIN.station1#reset were uploaded with the device's symbols; everything
    // else (also the reference, uploaded without its marker) is to be fetched.
    EXPECT_EQ(toUpload.size(), std::size(cases) - 2);
    ASSERT_FALSE(provider_.update_symbols(runtime_, toUpload, port_).failed());
    for (const auto& c : cases) {
        EXPECT_EQ(runtime_->has_valid_symbol(UniqueOxaPath(c.device)), c.served) << c.device;
    }
    // From the cache now; only what the device did not know is listed again.
    std::vector<UniqueOxaPath> again;
    for (const auto& c : cases) {
        EXPECT_EQ(provider_.resolve_paths(*runtime_, UnqualifiedOxaPath(c.user), again).path.str(), c.device);
    }
    EXPECT_EQ(again.size(), static_cast<std::size_t>(std::count_if(std::begin(cases), std::end(cases),
                                                                   [](const auto& c) { return !c.served; })));
    // The access record says how the path is reached.
    const SymbolInfoPtr property = runtime_->symbols.find(UniqueOxaPath("MAIN.station2.state"), true);
    ASSERT_TRUE(property && property->access);
    EXPECT_TRUE(property->access->throughProperty);
    EXPECT_TRUE(runtime_->is_read_only(UniqueOxaPath("MAIN.line1.count")));
    EXPECT_TRUE(runtime_->is_hidden(UniqueOxaPath("MAIN.line1.secret")));
}

TEST_F(PlantResolution, FailuresAreClearAndUploadNothing)
{
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"GVL.cells1[5]", HMI_OXA_E_OUT_OF_RANGE},
        {"GVL.cells1[1x]", HMI_OXA_E_INVALID_PARAMETER},
        {"GVL.matrix[1]", HMI_OXA_E_INVALID_MATRIX_ACCESS},
        {"GVL.mode1.x", HMI_OXA_E_INVALID_SYMBOL_TYPE},
        {"MAIN.line1.nope", kNotAMemberCode},
        {"NOPE.x", HMI_OXA_E_INVALID_SYMBOL},
        // A malformed entry left its symbol without a type.
        {"BAD.hugeEntry.x", HMI_OXA_E_MISSING_SYMBOL_TYPE},
    };
    std::vector<UniqueOxaPath> toUpload;
    for (const auto& [user, code] : cases) {
        const PathResolution r = provider_.resolve_paths(*runtime_, UnqualifiedOxaPath(user), toUpload);
        EXPECT_EQ(r.error.code, code) << user << ": " << r.error.message;
    }
    EXPECT_TRUE(toUpload.empty());
}

TEST_F(PlantResolution, ResolvedPathsStayUsableAfterTheNextUpload)
{
    std::vector<UniqueOxaPath> toUpload;
    EXPECT_EQ(provider_.resolve_paths(*runtime_, UnqualifiedOxaPath("MAIN.line9.motors[1]"), toUpload).path.str(),
              "MAIN.line9.motors[2]");
    EXPECT_EQ(provider_.resolve_paths(*runtime_, UnqualifiedOxaPath("MAIN.nothing.x"), toUpload).error.code,
              HMI_OXA_E_INVALID_SYMBOL);
    ASSERT_FALSE(provider_.update_symbols(runtime_, toUpload, port_).failed());
    provider_.finish_refresh(*runtime_);
    provider_.refresh(*runtime_);
    // A resolved record is not a top-level symbol; the path resolves the same way, and the
    // failure was dropped by the upload (it is resolved anew).
    EXPECT_FALSE(runtime_->established_symbol(UniqueOxaPath("MAIN.line9.motors[2]")));
    EXPECT_FALSE(runtime_->pathCache.find(UnqualifiedOxaPath("MAIN.nothing.x")));
    std::vector<UniqueOxaPath> again;
    EXPECT_EQ(provider_.resolve_paths(*runtime_, UnqualifiedOxaPath("MAIN.line9.motors[1]"), again).path.str(),
              "MAIN.line9.motors[2]");
    EXPECT_TRUE(again.empty());
}

} // namespace plant_resolution_test
} // namespace ZuvoOxa
