// The demo mission selection from the staged data: its script loads with the looks as the main
// menu loads it, every control its handler drives is there with its class and at the place its
// slide ends, the mission buttons take the two looks linked by name, and every text token the
// screen shows has an English text.
#include "screens/mission_selection.h"
#include "screens/options_controls.h"
#include "screens/screens_demo_data.h"
#include "ui/markup/kmt_buffer.h"
#include "units/reg_phase.h"
#include "world/game_data.h"
#include "world/high_score_text.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>

namespace kelvo {
namespace {

class mission_selection_demo_data_test : public screens_demo_data_fixture {
  protected:
    void SetUp() override {
        set_up({"ui/mission_selection.sii", "ui/template/text.sii", "ui/template/button.sii"});
    }
};

TEST_F(mission_selection_demo_data_test, the_controls_stand_where_their_slides_end) {
    messages.lines.clear(); // the template families the screen does not use are not staged here
    ui::window_u* w = load("/ui/mission_selection.sii", "missions", "menu");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty()) << messages.texts(MSG_ERROR)[0];
    EXPECT_TRUE(messages.texts(MSG_WARNING).empty()) << messages.texts(MSG_WARNING)[0];
    auto view = [&](uint32_t id) { return w->find_view(id, true); };

    // The frame: left or bottom edge where the handler's slides end.
    const struct {
        uint32_t id;
        bool horizontal;
        float shown;
    } frame[] = {{10, false, 0}, {20, true, 0}, {25, true, 820},
                 {30, true, 0},  {35, true, 0}, {4000, true, 692}};
    for (const auto& f : frame) {
        ui::view_u* v = view(f.id);
        ASSERT_NE(v, nullptr) << f.id;
        EXPECT_EQ(f.horizontal ? v->coords_l : v->coords_b, f.shown) << f.id;
    }
    EXPECT_NE(ui::unit_as<ui_blinking_button_u>(view(100)), nullptr);
    EXPECT_NE(ui::unit_as<ui_blinking_button_u>(view(110)), nullptr);
    for (uint32_t id : {210u, 211u, 212u, 213u, 214u, 215u, 220u, 225u})
        EXPECT_NE(ui::unit_as<ui::text_common_u>(view(id)), nullptr) << id;
    for (uint32_t id : {230u, 300u})
        EXPECT_NE(ui::unit_as<ui::text_u>(view(id)), nullptr) << id;
    // The preview's key binding rows, on its panel.
    for (uint32_t i = 0; i < KEY_ROW_COUNT; ++i) {
        EXPECT_NE(ui::unit_as<ui::text_common_u>(view(KEY_ROW_LABEL + i)), nullptr) << i;
        for (uint32_t id : {KEY_ROW_LABEL + i, KEY_ROW_FIRST + i, KEY_ROW_SECOND + i})
            EXPECT_TRUE(view(id) && view(id)->is_inside(ui::unit_as<ui::group_u>(view(4000))))
                << id;
        for (uint32_t id : {KEY_ROW_FIRST + i, KEY_ROW_SECOND + i})
            EXPECT_NE(ui::unit_as<ui::button_common_u>(view(id)), nullptr) << id;
    }

    // The tabs are radio buttons of one group; each column stands at y 0 and lies wholly below
    // the screen at -456, with its background inside it.
    ui::group_u* tab_group = nullptr;
    for (uint32_t t = 0; t < 6; ++t) {
        SCOPED_TRACE(t);
        auto* tab = ui::unit_as<ui::button_common_u>(view(400 + 10 * t));
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->button_type, ui::BUTTON_RADIO);
        if (!tab_group)
            tab_group = tab->parent();
        EXPECT_EQ(tab->parent(), tab_group);
        ui::view_u* column = view(1000 + 100 * t);
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->coords_b, 0.0f);
        EXPECT_LE(column->coords_t, 456.0f);
        ui::view_u* background = view(401 + 10 * t);
        ASSERT_NE(background, nullptr);
        EXPECT_TRUE(background->is_inside(column));
    }

    // The demo mission's button (tier 0, rank 0) in its column, with the played look; the
    // handler's two looks are found by their names and change what it shows.
    auto* button = ui::unit_as<ui::button_common_u>(view(1001));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->is_inside(ui::unit_as<ui::group_u>(view(1000))));
    ASSERT_NE(button->look(), nullptr);
    button->set_values("schoolbus1|<ret>|en_us", "");
    const std::string played = button->n_kmt.c_str();
    EXPECT_NE(played.find("@@ui_veh_schoolbus1@@"), std::string::npos) << played;
    std::set<std::string> looks = {played};
    for (const char* name : {"btn.14", "btn.15"}) {
        button->set_look_template(name);
        ASSERT_NE(button->look(), nullptr) << name;
        EXPECT_TRUE(looks.insert(button->n_kmt.c_str()).second) << name;
    }
}

// Every "@@token@@" of the script and its looks has an English text; the mission buttons' token
// is completed with the demo mission's vehicle as the handler does (the part after its last ".").
TEST_F(mission_selection_demo_data_test, every_token_has_an_english_text) {
    const std::string texts = staged_demo_file("script/en_us/local.def");
    const std::string mission = staged_demo_file("def/route/demo.sii");
    std::smatch vehicle;
    ASSERT_TRUE(std::regex_search(mission, vehicle, std::regex(R"(vehicle_data: \S*\.(\w+))")));
    std::set<std::string> tokens;
    for (const char* file :
         {"ui/mission_selection.sii", "ui/template/text.sii", "ui/template/button.sii"}) {
        std::string text = staged_demo_file(file);
        text = std::regex_replace(text, std::regex("@@ui_veh_%0@@"),
                                  "@@ui_veh_" + vehicle[1].str() + "@@");
        const std::regex token("@@(\\w+)@@");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), token);
             it != std::sregex_iterator(); ++it)
            tokens.insert((*it)[1].str());
    }
    EXPECT_TRUE(tokens.count("ui_veh_schoolbus1"));
    for (const std::string& t : tokens)
        EXPECT_NE(texts.find("\n " + t + ": \""), std::string::npos) << t;
}

// Names of every length in the demo's row look: a long one is cut with "..." where its glyphs
// would reach those of its score (the look's three colours tell place, name and score apart),
// between two characters; one that fits stays whole.
TEST_F(mission_selection_demo_data_test, long_names_end_before_their_scores) {
    // The table's classes while it lives.
    struct score_types_t {
        score_types_t() { apply(0); }
        ~score_types_t() { apply(1); }
        static void apply(int32_t phase) {
            reg_phase_t reg(phase);
            reg.apply_unit_type(&high_score_data_u::descriptor);
            reg.apply_unit_type(&high_score_data_table_u::descriptor);
        }
    } types;
    ui::window_u* w = load("/ui/mission_selection.sii", "missions", "menu");
    ASSERT_NE(w, nullptr);
    const std::string umlauts = "\xc3\x84\xc3\x96\xc3\x9c";
    write_file("/home/save/x.sii",
               high_score_text({{"Averyveryverylongplayername>Re", 5000},
                                {"Ann", 70},
                                {"a b c d e f g h i j k l m n o p q r s", 60},
                                {umlauts + std::string(40, 'x'), 7},
                                {std::string(300, 'W'), 1}}));
    owner_ptr_t<high_score_data_table_u> table(high_score_load("/home/save/x.sii"));
    fill_high_score_list(w, 210, table.get());
    const auto row = [w](uint32_t id) {
        return ui::unit_as<ui::text_common_u>(w->find_view(id, true));
    };
    EXPECT_STREQ(row(211)->value.c_str(), "2|<verbatim>Ann</verbatim>|70");
    for (uint32_t id = 210; id <= 214; ++id) {
        SCOPED_TRACE(id);
        const std::vector<std::string> fields = ui::split_values(row(id)->value.c_str());
        ASSERT_EQ(fields.size(), 3u);
        if (id != 211)
            EXPECT_NE(fields[1].find("...</verbatim>"), std::string::npos) << fields[1];
        // Never a part of a character: the umlauts stay whole.
        if (id == 213)
            EXPECT_EQ(fields[1].rfind("<verbatim>" + umlauts, 0), 0u) << fields[1];
        kmt_buffer_t items;
        ASSERT_TRUE(ui::lay_out_markup(w, row(id)->coords(), false, row(id)->text.c_str(), items));
        std::vector<const kmt_item_t*> glyphs;
        items.rewind();
        while (const kmt_item_t* item = items.next_item())
            if (!item->hidden() && !item->name() && item->quad.right > item->quad.left)
                glyphs.push_back(item);
        ASSERT_GE(glyphs.size(), 3u);
        const uint32_t place = glyphs.front()->color, score = glyphs.back()->color;
        float name_right = -1.0e6f, score_left = 1.0e6f;
        for (const kmt_item_t* g : glyphs) {
            if (g->color == score)
                score_left = std::min(score_left, g->quad.left);
            else if (g->color != place)
                name_right = std::max(name_right, g->quad.right);
        }
        EXPECT_LT(name_right, score_left);
        EXPECT_GT(name_right, row(id)->coords_l + 24.0f) << "a name shows";
    }
}

} // namespace
} // namespace kelvo
