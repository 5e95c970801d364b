// The commons of frames, sliders, lists and drop lists: the attributes their looks own are
// refused, looks come from the linked template (or the built-in look without one), template
// sizes are taken, and the generated strings are emptied before a save.
#include "ui/templates/ui_looks.h"
#include "ui/ui_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

// Gives the tests below a fixed set of materials and look templates, then lets them build one
// window from unit script and read the fields its views end up with. A view links a template by
// naming one of the ui.t units in look_template, and a view without that line shows the built-in
// look. Loading fills the looks; the tests then call pre_save to empty them and on_change to have
// them built again. The strings and sizes expected in the tests come from the template text
// written here, so change both together.
class UiLooksTest : public ui_fixture {
  protected:
    void SetUp() override {
        // A fatal failure inside a called function only leaves that function, so the macro is
        // needed to stop this one as well.
        ASSERT_NO_FATAL_FAILURE(ui_fixture::SetUp());
        const char* image = "material : \"dry.void\" { texture : \"/t/img.tobj\" }\n";
        // The last path is the material that the built-in looks name in their strings.
        for (const char* path : {"/m/v.mat", "/m/h.mat", "/system/ui/default/uidefault.mat"})
            write_file(path, image);
        write_file("/ui/template/text.sii", "SiiNunit\n{\n}\n");
        // ui.t.i sets no limit and ui.t.j sets nothing but a limit, so between them they show what
        // happens to fields a template leaves alone.
        write_file("/ui/template/inputline.sii",
                   "SiiNunit\n{\nui::inputline_template : ui.t.i {\n width: 200\n"
                   " style: \"> %s\"\n cursor: \"|\"\n keep_input: false\n}\n"
                   "ui::inputline_template : ui.t.j {\n limit: 8\n}\n}\n");
        // %0 marks where the view's or item's text goes, and each state has its own letter so that
        // a mixed-up string shows in the result.
        write_file("/ui/template/button.sii",
                   "SiiNunit\n{\nui::button_template : ui.t.b {\n width: 150\n height: 24\n"
                   " n_kmt: \"n%0\"\n s_kmt: \"s%0\"\n s2_kmt: \"s%0\"\n p_kmt: \"p%0\"\n"
                   " d_kmt: \"d%0\"\n}\n}\n");
        write_file("/ui/template/frame.sii",
                   "SiiNunit\n{\nui::frame_template : ui.t.f {\n width: 120\n height: 60\n"
                   " color: 0x80ff00ff\n corner: \"/m/img.mat\"\n vline: \"/m/v.mat\"\n"
                   " hline: \"/m/h.mat\"\n tile: false\n text_kmt: \"<b>%0</b>\"\n}\n}\n");
        // Every vertical entry differs from its horizontal twin, margins included (3 and 5), so a
        // test can tell which set was taken.
        write_file("/ui/template/slider.sii",
                   "SiiNunit\n{\nui::slider_template : ui.t.s {\n"
                   " n_kmt_vert: \"nv%0\"\n s_kmt_vert: \"sv\"\n p_kmt_vert: \"pv\"\n"
                   " d_kmt_vert: \"dv\"\n n_background_vert: \"bv%0\"\n margin_vert: 3\n"
                   " n_kmt_horiz: \"nh%0\"\n s_kmt_horiz: \"sh\"\n p_kmt_horiz: \"ph\"\n"
                   " d_kmt_horiz: \"dh\"\n n_background_horiz: \"bh%0\"\n margin_horiz: 5\n}\n}\n");
        // Made after the writes above, so the template files exist by the time the manager can
        // look for them.
        ASSERT_NO_FATAL_FAILURE(make_template_manager());
    }
    void TearDown() override {
        // The manager's list of shown windows is emptied before the fixture's own, and the
        // deferred destroys are flushed while the base fixture is still set up.
        ui::manager()->visible_windows.clear();
        windows.clear();
        unit_flush_deferred_destroy();
        ui_fixture::TearDown();
    }

    ui::window_u* show(const std::string& children, const std::string& units) {
        write_file("/w.sii", window_script(children, units, 1024, 600));
        ui::window_u* w = load("/w.sii", "w", "");
        // A failed load gives null, which is returned without being shown; callers must assert on
        // the result before using it.
        if (w)
            ui::manager()->show_window(w, 0);
        return w;
    }
};

TEST_F(UiLooksTest, CommonsRefuseTheAttributesTheirLooksWrite) {
    ui::window_u* w = show(" my_children[]: .w.f\n my_children[]: .w.s\n my_children[]: .w.l\n"
                           " my_children[]: .w.d\n"
                           " my_children[]: .w.g\n my_children[]: .w.t\n my_children[]: .w.b\n"
                           " my_children[]: .w.p\n",
                           "ui::frame_common : .w.f {\n id: 1\n my_parent: .w\n}\n"
                           "ui::slider_common : .w.s {\n id: 2\n my_parent: .w\n}\n"
                           "ui::list_common : .w.l {\n id: 3\n my_parent: .w\n}\n"
                           "ui::droplist_common : .w.d {\n id: 4\n my_parent: .w\n}\n"
                           "ui::group : .w.g {\n id: 5\n my_parent: .w\n}\n"
                           "ui::text_common : .w.t {\n id: 6\n my_parent: .w\n}\n"
                           "ui::button_common : .w.b {\n id: 7\n my_parent: .w\n}\n"
                           "ui::portal : .w.p {\n id: 8\n my_parent: .w\n}\n");
    ASSERT_NE(w, nullptr);
    // Each row names a view by its script id. Every view has at least one accepted attribute among
    // its rows, so a type that refused everything would fail too.
    struct case_t {
        uint32_t id;
        const char* name;
        bool accepted;
    } const cases[] = {
        {1, "color", false},        {1, "corner", false},  {1, "inside_inset", false},
        {1, "text", false},         {1, "area_l", false},  {1, "tab", false},
        {1, "value", true},         {1, "coords_r", true}, {2, "n_kmt", false},
        {2, "d_background", false}, {2, "margin", false},  {2, "tick", true},
        {2, "value", true},         {3, "s_kmt", false},   {3, "fitting", false},
        {3, "tooltip", false},      {3, "area_b", false},  {3, "item_gap", true},
        {4, "d_kmt", false},        {4, "p2p_kmt", false}, {4, "look_template", true},
        {5, "p2p_kmt", false},      {5, "tooltip", false}, {5, "tab", false},
        {5, "area_r", false},       {5, "coords_l", true}, {6, "text", false},
        {6, "tab", false},          {6, "value", true},    {7, "s2_kmt", false},
        {7, "p_kmt", false},        {7, "value2", true},   {8, "fitting", false},
        {8, "p2p_kmt", false},      {8, "area_t", false},  {8, "child_path", true},
    };
    for (const case_t& c : cases) {
        const ui::view_u* v = w->find_view(c.id, false);
        // Fatal because the next line dereferences the view; the check after it is not, so one run
        // reports all the wrong rows.
        ASSERT_NE(v, nullptr) << c.id;
        EXPECT_EQ(v->accepts_attribute(c.name), c.accepted)
            << v->get_descriptor()->type_name << " " << c.name;
    }
}

// Without a template the frame shows its value on the built-in frame; with one it takes the
// template's pieces, the first value through the text template, and the template's size.
TEST_F(UiLooksTest, FrameCommonLookWithAndWithoutTemplate) {
    ui::window_u* w = show(" my_children[]: .w.a\n my_children[]: .w.b\n",
                           "ui::frame_common : .w.a {\n id: 1\n coords_r: 300\n coords_t: 100\n"
                           " value: \"plain\"\n my_parent: .w\n}\n"
                           "ui::frame_common : .w.b {\n id: 2\n coords_l: 10\n coords_r: 300\n"
                           " coords_b: 20\n coords_t: 100\n value: \"first|second\"\n"
                           " look_template: ui.t.f\n my_parent: .w\n}\n");
    ASSERT_NE(w, nullptr);
    // static_cast checks nothing, so the id must stay that of a frame_common unit in the script
    // above.
    auto* a = static_cast<ui::frame_common_u*>(w->find_view(1, false));
    EXPECT_STREQ(a->text.c_str(), "plain");
    EXPECT_STREQ(a->corner.c_str(), "/system/ui/default/uidefault.mat");
    EXPECT_STREQ(a->hline.c_str(), "/system/ui/default/uidefault.mat");
    EXPECT_FALSE(a->tile);

    auto* b = static_cast<ui::frame_common_u*>(w->find_view(2, false));
    // The value is cut at the bar and only "first" replaces %0 in "<b>%0</b>".
    EXPECT_STREQ(b->text.c_str(), "<b>first</b>");
    EXPECT_STREQ(b->corner.c_str(), "/m/img.mat");
    EXPECT_STREQ(b->vline.c_str(), "/m/v.mat");
    EXPECT_EQ(b->color, 0x80ff00ffu);
    // The template gives both width and height. The input line template further down gives only a
    // width, and there the result is 2.
    EXPECT_EQ(b->free_size, 0u);
    // The left edge stays and the right one moves: 10 + 120 = 130, in place of the script's 300.
    EXPECT_EQ(std::make_pair(b->coords_l, b->coords_r), std::make_pair(10.0f, 130.0f));
    // The bottom edge stays in the same way: 20 + 60 = 80, not 100.
    EXPECT_EQ(std::make_pair(b->coords_b, b->coords_t), std::make_pair(20.0f, 80.0f));

    EXPECT_TRUE(b->pre_save());
    EXPECT_STREQ(b->text.c_str(), "");
    EXPECT_STREQ(b->corner.c_str(), "");
    // The value has to survive the save, since the text is built from it again by the on_change
    // call below.
    EXPECT_STREQ(b->value.c_str(), "first|second");
    b->on_change(ui::CHANGE_CONTENT);
    EXPECT_STREQ(b->text.c_str(), "<b>first</b>");
}

// An input line common takes style, cursor and keep_input from its template, and the limit
// unless the template leaves it at 0xffffffff; without a template it has the built-in look. The
// hover flag follows the keep_input that was loaded, not the template's.
TEST_F(UiLooksTest, InputLineCommonLookWithAndWithoutTemplate) {
    ui::window_u* w =
        show(" my_children[]: .w.a\n my_children[]: .w.b\n my_children[]: .w.c\n",
             "ui::inputline_common : .w.a {\n id: 1\n coords_r: 300\n coords_t: 20\n"
             " limit: 5\n style: \"<%s>\"\n my_parent: .w\n}\n"
             "ui::inputline_common : .w.b {\n id: 2\n coords_l: 10\n coords_r: 300\n"
             " coords_t: 20\n limit: 12\n look_template: ui.t.i\n my_parent: .w\n}\n"
             "ui::inputline_common : .w.c {\n id: 3\n coords_r: 300\n coords_t: 20\n"
             " limit: 12\n keep_input: false\n look_template: ui.t.j\n my_parent: .w\n}\n");
    ASSERT_NE(w, nullptr);
    auto* a = static_cast<ui::inputline_common_u*>(w->find_view(1, false));
    // The script's "<%s>" does not last, because style belongs to the look even when no template
    // is linked.
    EXPECT_STREQ(a->style.c_str(), "%s");
    EXPECT_STREQ(a->cursor.c_str(), "_");
    // The built-in look also replaces the limit of 5 from the script.
    EXPECT_EQ(a->limit, 0u);
    EXPECT_TRUE(a->keep_input);

    auto* b = static_cast<ui::inputline_common_u*>(w->find_view(2, false));
    EXPECT_STREQ(b->style.c_str(), "> %s");
    EXPECT_STREQ(b->cursor.c_str(), "|");
    EXPECT_EQ(b->limit, 12u);
    EXPECT_FALSE(b->keep_input);
    // The script leaves keep_input out for this view, so the flag is set even though the template
    // has just turned the field off.
    EXPECT_NE(b->view_flags & ui::VIEW_KEEP_HOVER, 0);
    EXPECT_EQ(b->free_size, 2u);
    // 10 + 200 = 210 from the template's width.
    EXPECT_EQ(std::make_pair(b->coords_l, b->coords_r), std::make_pair(10.0f, 210.0f));
    EXPECT_FALSE(b->accepts_attribute("style"));
    EXPECT_FALSE(b->accepts_attribute("cursor"));
    EXPECT_TRUE(b->accepts_attribute("limit"));
    EXPECT_TRUE(b->pre_save());
    EXPECT_STREQ(b->style.c_str(), "");
    b->on_change(ui::CHANGE_CONTENT);
    EXPECT_STREQ(b->style.c_str(), "> %s");

    auto* c = static_cast<ui::inputline_common_u*>(w->find_view(3, false));
    // The template's 8 wins over the script's 12.
    EXPECT_EQ(c->limit, 8u);
    // The reverse of the view before: the script's false cleared the hover flag, while the field
    // itself now holds true from a template that does not set it.
    EXPECT_TRUE(c->keep_input);
    EXPECT_EQ(c->view_flags & ui::VIEW_KEEP_HOVER, 0);
}

// A tall slider common takes the "_vert" looks and margin; made wide, the "_horiz" ones.
TEST_F(UiLooksTest, SliderCommonFollowsItsOrientation) {
    ui::window_u* w = show(" my_children[]: .w.s\n my_children[]: .w.z\n",
                           "ui::slider_common : .w.s {\n id: 2\n coords_r: 20\n coords_t: 200\n"
                           " value: \"X\"\n look_template: ui.t.s\n my_parent: .w\n}\n"
                           "ui::slider_common : .w.z {\n id: 3\n coords_r: 20\n coords_t: 200\n"
                           " my_parent: .w\n}\n");
    ASSERT_NE(w, nullptr);
    auto* s = static_cast<ui::slider_common_u*>(w->find_view(2, false));
    // The slider is 20 wide and 200 tall, so "nv%0" is used and becomes "nvX".
    EXPECT_STREQ(s->n_kmt.c_str(), "nvX");
    EXPECT_STREQ(s->d_kmt.c_str(), "dv");
    EXPECT_STREQ(s->n_background.c_str(), "bvX");
    EXPECT_EQ(s->margin, 3);
    // Swaps the shape to 200 by 20. The CHANGE_RECT call is what makes the slider choose its look
    // again.
    s->coords_r = 200;
    s->coords_t = 20;
    s->on_change(ui::CHANGE_RECT);
    EXPECT_STREQ(s->n_kmt.c_str(), "nhX");
    EXPECT_STREQ(s->p_kmt.c_str(), "ph");
    EXPECT_STREQ(s->n_background.c_str(), "bhX");
    EXPECT_EQ(s->margin, 5);
    EXPECT_TRUE(s->pre_save());
    EXPECT_STREQ(s->n_kmt.c_str(), "");
    EXPECT_STREQ(s->n_background.c_str(), "");

    auto* z = static_cast<ui::slider_common_u*>(w->find_view(3, false));
    // This slider's script sets no value, so the closing X does not come from there.
    EXPECT_STREQ(z->s_kmt.c_str(), "<img src=/system/ui/default/uidefault.mat color=3000ffff>"
                                   "<ret><offset hshift=4 vshift=4>X");
    // The two literals are joined as they stand, so the space after the material path is part of
    // the expected string.
    EXPECT_STREQ(z->n_background.c_str(), "<img src=/system/ui/default/uidefault.mat "
                                          "xscale=repeat yscale=repeat color=30ff0000>");
}

// A list common's item buttons are button commons of its template: the template's 24-unit
// height and 150-unit width set the rows whatever the script gave; a drop list common takes
// its drop button's size.
TEST_F(UiLooksTest, ListAndDropListCommonsTakeTheButtonTemplate) {
    ui::window_u* w = show(" my_children[]: .w.l\n my_children[]: .w.d\n",
                           "ui::list_common : .w.l {\n id: 3\n coords_r: 200\n coords_t: 100\n"
                           " item_height: 40\n item_width: 50\n look_template: ui.t.b\n"
                           " my_parent: .w\n}\n"
                           "ui::droplist_common : .w.d {\n id: 4\n coords_l: 300\n"
                           " coords_r: 400\n coords_b: 200\n coords_t: 300\n"
                           " look_template: ui.t.b\n my_parent: .w\n}\n");
    ASSERT_NE(w, nullptr);
    auto* l = static_cast<ui::list_common_u*>(w->find_view(3, false));
    EXPECT_EQ(l->item_height, 24.0f);
    EXPECT_EQ(l->item_width, 150.0f);
    // Four rows of 24 fill 96 of the 100 units; the script's height of 40 would leave room for
    // only two.
    EXPECT_EQ(l->rows, 4u);
    // Fatal because the first button is indexed below.
    ASSERT_FALSE(l->item_buttons.empty());
    ui::list_item_t item;
    item.text = "one";
    // The mask names the fields of the item that are filled in, here just the text.
    item.mask = ui::LIST_FIELD_TEXT;
    l->add_item(item);
    auto* b = ui::unit_as<ui::button_common_u>(l->item_buttons[0].get());
    ASSERT_NE(b, nullptr);
    // This is "n%0" with the item text "one" put in, not the word for nothing.
    EXPECT_STREQ(b->n_kmt.c_str(), "none");
    EXPECT_EQ(b->coords_t - b->coords_b, 24.0f);

    auto* d = static_cast<ui::droplist_common_u*>(w->find_view(4, false));
    ASSERT_NE(d->button(), nullptr);
    EXPECT_NE(ui::unit_as<ui::button_common_u>(d->button()), nullptr);
    // The left and bottom edges stay, so the 100 by 100 box becomes 150 by 24: 300 + 150 = 450 and
    // 200 + 24 = 224.
    EXPECT_EQ(std::make_pair(d->coords_l, d->coords_r), std::make_pair(300.0f, 450.0f));
    EXPECT_EQ(std::make_pair(d->coords_b, d->coords_t), std::make_pair(200.0f, 224.0f));
}

} // namespace
} // namespace kelvo
