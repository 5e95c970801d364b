// The triangle indices of physics meshes: widened, offset, each triangle wound the other way
// round, a partial triangle at the end left out.
#include "world_render/build/segment_shapes.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(segment_shapes_test, rewound_indices_swap_the_second_and_third_corner) {
    const uint16_t indices[] = {0, 1, 2, 2, 3, 0, 4, 5};
    std::vector<uint32_t> out = {9};
    append_rewound_indices(out, indices, 8, 10);
    EXPECT_EQ(out, (std::vector<uint32_t>{9, 10, 12, 11, 12, 10, 13}));
}

} // namespace
} // namespace kelvo
