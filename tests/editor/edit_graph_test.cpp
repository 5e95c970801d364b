// The road graph the editor edits: items created between nodes under the edge rules, nodes
// joined, split and deleted, the neighbourhood pass, the map check and the refresh.
#include "editor_fixture.h"

namespace kelvo {
namespace {

class edit_graph_test : public editor_fixture {};

TEST_F(edit_graph_test, a_road_laid_by_the_fixture_links_both_nodes) {
    node_item_u* a = add_node({0.0f, 0.0f, 0.0f});
    node_item_u* b = add_node({20.0f, 0.0f, 0.0f});
    road_item_u* road = add_road(a, b);
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(a->forward_item.get(), road);
    EXPECT_EQ(b->backward_item.get(), road);
    EXPECT_EQ(link_fault(), "");
    EXPECT_FALSE(map_body().empty());
}

} // namespace
} // namespace kelvo
