// The demo railing model of data/base, as staged for packing: it serves as a railing, with all
// twelve pieces, and each step length's pieces blend from 0 at the step's start to 1 at its end.
#include "models/model_inst.h"
#include "models/model_resource.h"
#include "support/temp_folder.h"
#include "world/defs/resource_server.h"
#include "world/item_models_fixture.h"
#include "world_render/railing/railing.h"

#include <algorithm>
#include <string>

namespace kelvo {
namespace {

class RailingDemoData : public item_models_fixture {};

TEST_F(RailingDemoData, TheGuardRailHasEveryPieceAndBlendsOverItsStep) {
    for (const char* file : {"railing.kmg", "railing.kmd"})
        write_file(std::string("/model/demo/") + file,
                   read_host_file(std::string(KELVO_DATA_BASE) + "/model/demo/" + file));
    railing_model_t railing;
    railing.model = get_model_desc_resource(string("/model/demo/railing.kmd"));
    ASSERT_NE(railing.model.get(), nullptr);
    ASSERT_TRUE(railing_model_prepare(railing, 0));
    const auto* instance = static_cast<const model_inst_u*>(railing.instance.get());
    for (bool half_step : {false, true}) {
        SCOPED_TRACE(half_step);
        int32_t visual[RAILING_PIECES], collision[RAILING_PIECES];
        railing_find_pieces(visual, collision, railing, half_step);
        for (uint32_t p = 0; p < RAILING_PIECES; ++p) {
            for (int32_t piece : {visual[p], collision[p]}) {
                ASSERT_GE(piece, 0) << p;
                float low = 1.0f, high = 0.0f;
                for (uint32_t v = 0; v < instance->vertex_counts[uint32_t(piece)]; ++v) {
                    low = std::min(low, railing.factors[piece][v]);
                    high = std::max(high, railing.factors[piece][v]);
                }
                EXPECT_EQ(low, 0.0f) << p;
                EXPECT_EQ(high, 1.0f) << p;
            }
        }
    }
}

} // namespace
} // namespace kelvo
