// Tests of the global render parameter packets: the draw path with the line renderer's effect,
// the effect manager active on ARB2 and the global packets made.
#pragma once

#include "effects/packets/rpp_packets.h"
#include "render/front/r_matrix.h"
#include "render/r_draw_fixture.h"

#include <gtest/gtest.h>

namespace kelvo {

class rpp_fixture : public draw_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(draw_fixture::SetUp());
        // The line renderer that rpp_create starts needs its effect.
        write_file("/lfx/dry.vcol.over.rfx", effect_text("dry", DRY_VERTEX_COLOR, "arb2", 1));
        r_effect_man_add_folder("/lfx");
        r_effect_man_activate(&context, GFX_PATH_ARB2);
        gfx_stacks_reset();
        ASSERT_TRUE(rpp_create());
    }
    void TearDown() override {
        rpp_destroy();
        gfx_stacks_reset();
        draw_fixture::TearDown();
    }
};

} // namespace kelvo
