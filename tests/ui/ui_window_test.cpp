// Views, groups and windows: the keep-aspect layout space, the handler's life, focus dropped
// by hiding, find_view order; UI scripts and templates: loading, filtering, expansion and the
// templated text's fixed size.
#include "kernel/log.h"
#include "ui/console/ui_inputline.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_tooltip_logview.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvo {
namespace {

using ui::compute_layout_space;
using ui::layout_space_t;

TEST(UiLayoutSpace, KeepAspectWidensOnlyWideScreens) {
    struct row_t {
        int32_t keep;
        float aspect;
        uint32_t width;
        float offset;
        uint8_t wide;
    } const rows[] = {
        {ui::KEEP_ASPECT_CENTER, 1280.0f / 720.0f, 1365, 170.0f, 1},
        {ui::KEEP_ASPECT_RIGHT, 1280.0f / 720.0f, 1365, 341.0f, 1},
        {ui::KEEP_ASPECT_LEFT, 1280.0f / 720.0f, 1365, 0.0f, 1},
        {ui::KEEP_ASPECT_NONE, 1280.0f / 720.0f, 1024, 0.0f, 0},
        {ui::KEEP_ASPECT_CENTER, 1280.0f / 1024.0f, 1024, 0.0f, 0},
        {ui::KEEP_ASPECT_CENTER, 4.0f / 3.0f, 1024, 0.0f, 0},
    };
    for (const row_t& r : rows) {
        const layout_space_t s = compute_layout_space(r.keep, r.aspect);
        EXPECT_EQ(s.width, r.width) << r.keep << " " << r.aspect;
        EXPECT_EQ(s.height, 768u);
        EXPECT_EQ(s.x_offset, r.offset) << r.keep << " " << r.aspect;
        EXPECT_EQ(s.wide, r.wide);
        EXPECT_FLOAT_EQ(s.x_scale, float(r.width) / 1024.0f);
        EXPECT_FLOAT_EQ(s.aspect, r.wide ? float(r.width) / 768.0f : 4.0f / 3.0f);
    }
}

class UiWindowTest : public ui_fixture {};

// A loaded window takes the screen's space: its views' rectangles move by the offset.
TEST_F(UiWindowTest, AKeepAspectWindowPlacesItsViewsOnTheWideScreen) {
    write_file("/w.sii", window_script(" keep_aspect: center\n my_children[]: .w.t\n",
                                       "ui::text : .w.t {\n coords_l: 10\n my_parent: .w\n}\n"));
    ui::set_screen_size(1280, 720);
    ui::window_u* w = load("/w.sii", "w", "");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->space.width, 1365u);
    ui::view_u* t = w->child(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->view_rect().left, 180.0f);
    const kmt_rect_t px = t->to_pixel_rect(t->coords(), 1280, 720);
    EXPECT_FLOAT_EQ(px.left, 180.0f * 1280.0f / 1365.0f);
    // A recache after the screen changed back lays the window out for 4:3 again.
    ui::set_screen_size(1024, 768);
    ui::manager()->broadcast_recache();
    EXPECT_EQ(w->space.width, 1024u);
    EXPECT_EQ(t->view_rect().left, 10.0f);
}

// On a 1280 x 720 screen a centred keep-aspect window draws a text, a button, a log view and
// an input line 170 units right of where it draws them at 4:3, and a click there reaches the
// button.
TEST_F(UiWindowTest, AKeepAspectWindowDrawsItsViewsWhereTheyAreClicked) {
    log_open("", 0);
    msg_info("L");
    write_file(
        "/w.sii",
        window_script(
            " keep_aspect: center\n my_children[]: .w.t\n my_children[]: .w.b\n"
            " my_children[]: .w.v\n my_children[]: .w.l\n",
            "ui::text : .w.t {\n coords_l: 10\n text: \"A\"\n my_parent: .w\n}\n"
            "ui::button : .w.b {\n id: 3\n coords_l: 200\n coords_r: 300\n"
            " coords_t: 50\n n_kmt: \"B\"\n s_kmt: \"B\"\n layer: 1\n"
            " my_parent: .w\n}\n"
            "ui::logview : .w.v {\n id: 4\n coords_l: 20\n coords_r: 300\n"
            " coords_b: 60\n coords_t: 150\n layer: 2\n my_parent: .w\n}\n"
            "ui::inputline : .w.l {\n id: 5\n coords_l: 30\n coords_r: 300\n"
            " coords_b: 160\n coords_t: 180\n style: \"I%s\"\n layer: 3\n my_parent: .w\n}\n"));
    ui::window_u* w = load("/w.sii", "w", "");
    ASSERT_NE(w, nullptr);
    ui::manager()->show_window(w, 0);
    auto* log = static_cast<ui::logview_u*>(w->find_view(4, false));
    auto* line = static_cast<ui::inputline_u*>(w->find_view(5, false));
    ASSERT_NE(log, nullptr);
    ASSERT_NE(line, nullptr);
    // The left edge of the items drawn in each layer's batch, then of the input line's caret.
    const auto lefts = [&] {
        log->built = 0; // laid out again by the update
        ui::manager()->update();
        ui::manager()->render(&context);
        std::vector<float> out;
        for (const ui::layer_batch_t& batch : w->batches) {
            float left = 1.0e9f;
            for (uint32_t i = 0; i < batch.bin->batch_count(); ++i) {
                const r_draw_pair_t& draw = batch.bin->batch(i)->draw;
                const auto* v = static_cast<const p2ct_vertex_t*>(draw.data);
                for (uint32_t k = 0; k < draw.count; ++k)
                    left = std::min(left, v[k].x);
            }
            out.push_back(left);
        }
        w->hover_view = line;
        line->caret_visible = 1;
        line->render(nullptr);
        out.push_back(queued_left(w->render_items));
        gfx_release_protos(&w->render_items);
        return out;
    };
    const std::vector<float> narrow = lefts();
    ASSERT_EQ(narrow.size(), 5u);
    ui::set_screen_size(1280, 720);
    ui::manager()->broadcast_recache();
    ASSERT_EQ(w->space.x_offset, 170.0f);
    const std::vector<float> wide = lefts();
    log_close();
    ASSERT_EQ(wide.size(), 5u);
    // Glyphs snap to whole pixels of either screen.
    for (size_t i = 0; i < wide.size(); ++i) {
        EXPECT_LT(narrow[i], 1.0e9f) << "layer or caret " << i;
        EXPECT_NEAR(wide[i] - narrow[i], 170.0f, 1.0f) << "layer or caret " << i;
    }

    // The button is drawn from 370 of 1365 units: a click at 380 of them (285 of 1024) hits it.
    ui::view_u* b = w->find_view(3, false);
    ui::event_t move = mouse_event(285.0f, 20.0f);
    w->handle_event(move);
    EXPECT_EQ(b->mouse_inside, 1);
}

struct recording_handler_u : ui::handler_u {
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    static std::vector<std::string>* log;
    explicit recording_handler_u(unit_system_t* system) : ui::handler_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void on_attach() override { log->push_back(window() ? "attach" : "attach without window"); }
    void on_detach() override { log->push_back("detach"); }
    void on_show() override { log->push_back("show"); }
    void on_hide() override { log->push_back("hide"); }
    void on_focus() override { log->push_back("focus"); }
    void on_unfocus() override { log->push_back("unfocus"); }
};
std::vector<std::string>* recording_handler_u::log = nullptr;
const unit_attribute_t recording_handler_u::attributes[] = {
    {&recording_handler_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t recording_handler_u::descriptor =
    unit_describe("test_handler", "test_handler_u", &unit_create<recording_handler_u>,
                  &ui::handler_u::descriptor, recording_handler_u::attributes);

TEST_F(UiWindowTest, TheHandlerHearsTheWindowsLifeAndLosesItsLinkWithIt) {
    std::vector<std::string> log;
    recording_handler_u::log = &log;
    reg_phase_t reg(0);
    reg.apply_unit_type(&recording_handler_u::descriptor);
    write_file("/w.sii", window_script(" window_handler: .w.h\n", "test_handler : .w.h {\n}\n"));
    ui::window_u* w = load("/w.sii", "w", "");
    ASSERT_NE(w, nullptr);
    ui::handler_u* h = w->handler();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->window(), w);
    link_ptr_t<ui::handler_u> kept(h);
    ui::manager()->show_window(w, 0);
    ui::manager()->hide_window(w);
    windows.clear();
    EXPECT_EQ(kept.get(), nullptr);
    EXPECT_EQ(log,
              std::vector<std::string>({"attach", "focus", "show", "hide", "unfocus", "detach"}));
    kept.reset();
    unit_flush_deferred_destroy();
    reg_phase_t unreg(1);
    unreg.apply_unit_type(&recording_handler_u::descriptor);
}

TEST_F(UiWindowTest, HidingAGroupDropsTheFocusOfAViewInsideIt) {
    write_file("/w.sii",
               window_script(" my_children[]: .w.g\n",
                             "ui::group : .w.g {\n id: 5\n my_children[]: .w.a\n my_children[]: "
                             ".w.b\n my_parent: .w\n}\n"
                             "ui::view : .w.a {\n id: 7\n my_parent: .w.g\n}\n"
                             "ui::view : .w.b {\n id: 7\n my_parent: .w.g\n}\n"));
    ui::window_u* w = load("/w.sii", "w", "");
    ASSERT_NE(w, nullptr);
    ui::group_u* g = static_cast<ui::group_u*>(w->find_view(5, false));
    ASSERT_NE(g, nullptr);
    // Two views share id 7: the first in child order wins.
    EXPECT_EQ(w->find_view(7, false), g->child(0));
    ui::view_u* a = g->child(0);
    a->selected = 1;
    w->focus_view = a;
    g->set_visible(false);
    EXPECT_EQ(w->focus_view.get(), nullptr);
    EXPECT_EQ(a->selected, 0);
    EXPECT_FALSE(a->is_visible());
}

// The views of one layer share a batch; a change of content makes only its own layer's batch
// dirty, and a view added later joins the front of its layer.
TEST_F(UiWindowTest, LayersAreBatchedAndRebuiltOnlyWhenDirty) {
    // The items a layer's batch was built with.
    const auto items = [](const ui::layer_batch_t& batch) {
        uint32_t vertices = 0;
        for (uint32_t i = 0; i < batch.bin->batch_count(); ++i)
            vertices += batch.bin->batch(i)->draw.count;
        return vertices / KMT_ITEM_VERTICES;
    };
    const auto text = [](const char* name, int layer, const char* markup) {
        return std::string("ui::text : .w.") + name + " {\n layer: " + std::to_string(layer) +
               "\n text: \"" + markup + "\"\n my_parent: .w\n}\n";
    };
    write_file("/w.sii",
               window_script(" my_children[]: .w.a\n my_children[]: .w.b\n"
                             " my_children[]: .w.c\n",
                             text("a", 1, "DEFG") + text("b", 0, "AB") + text("c", 0, "C")));
    ui::window_u* w = load("/w.sii", "w", "");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->batches.size(), 2u);
    EXPECT_EQ(w->batches[0].layer, 0);
    EXPECT_EQ(w->batches[1].layer, 1);
    ui::manager()->show_window(w, 0);
    ui::manager()->render(&context);
    EXPECT_EQ(items(w->batches[0]), 3u);
    EXPECT_EQ(items(w->batches[1]), 4u);
    EXPECT_EQ(w->batches[0].dirty + w->batches[1].dirty, 0);

    auto* b = static_cast<ui::text_u*>(w->child(1));
    b->text = "ABXY";
    b->on_change(ui::CHANGE_CONTENT);
    EXPECT_EQ(w->batches[0].dirty, 1);
    EXPECT_EQ(w->batches[1].dirty, 0);
    ui::manager()->render(&context);
    EXPECT_EQ(items(w->batches[0]), 5u);

    // Added and removed at run time.
    auto* d =
        static_cast<ui::text_u*>(get_default_unit_system()->create_unit(&ui::text_u::descriptor));
    ASSERT_NE(d, nullptr);
    d->layer = 2;
    d->text = "Z";
    w->add_child(nullptr, d);
    ASSERT_EQ(w->batches.size(), 3u);
    EXPECT_EQ(w->layer_list.back().get(), d);
    EXPECT_EQ(d->root_window(), w);
    ui::manager()->render(&context);
    EXPECT_EQ(items(w->batches[2]), 1u);
    link_ptr_t<ui::text_u> gone(d);
    w->remove_view(d);
    EXPECT_EQ(gone.get(), nullptr);
    EXPECT_EQ(w->batches.size(), 2u);
    EXPECT_EQ(w->child_count(), 3u);
    ui::manager()->render(&context);
}

// Parent links of a script that disagree with the children arrays, even in a circle, are set
// to the owning groups.
TEST_F(UiWindowTest, TheOwningGroupIsTheParent) {
    write_file("/w.sii",
               window_script(" my_children[]: .w.a\n",
                             "ui::group : .w.a {\n my_children[]: .w.b\n my_parent: .w.b\n}\n"
                             "ui::group : .w.b {\n my_parent: .w.a\n}\n"));
    ui::window_u* w = load("/w.sii", "w", "");
    ASSERT_NE(w, nullptr);
    auto* a = static_cast<ui::group_u*>(w->child(0));
    ui::view_u* b = a->child(0);
    EXPECT_EQ(a->parent(), w);
    EXPECT_EQ(b->parent(), a);
    EXPECT_EQ(b->root_window(), w);
    EXPECT_FALSE(b->is_visible());
}

// A window whose own parent link leads round in a circle (to itself or to one of its views)
// lays out with no parent and one error; walks up the tree end at the window.
TEST_F(UiWindowTest, AWindowsParentLinkInACircleIsDropped) {
    for (const char* window_parent : {".w", ".w.a"}) {
        SCOPED_TRACE(window_parent);
        messages.lines.clear();
        write_file("/w.sii",
                   window_script(std::string(" my_children[]: .w.a\n my_parent: ") + window_parent +
                                     "\n",
                                 "ui::group : .w.a {\n my_parent: .w\n}\n"));
        ui::window_u* w = load("/w.sii", "w", "");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parent(), nullptr);
        EXPECT_EQ(w->child(0)->root_window(), w);
        EXPECT_EQ(messages.texts(MSG_ERROR),
                  std::vector<std::string>{"[ui] The parent links above a window go round in a "
                                           "circle; the window has no parent."});
    }
}

// Views may nest as deep as the cap below the window; a script nested deeper fails to load
// with an error, and the refused tree is destroyed without recursing once per level (20,000
// levels ran out of stack).
TEST_F(UiWindowTest, ViewsNestedPastTheCapFailTheLoad) {
    const auto nested = [](uint32_t levels) {
        std::string units;
        for (uint32_t i = 0; i < levels; ++i) {
            const std::string parent = i ? ".w.g" + std::to_string(i - 1) : std::string(".w");
            units += "ui::group : .w.g" + std::to_string(i) + " {\n my_parent: " + parent + "\n";
            if (i + 1 < levels)
                units += " my_children[]: .w.g" + std::to_string(i + 1) + "\n";
            units += "}\n";
        }
        return window_script(" my_children[]: .w.g0\n", units);
    };
    for (const uint32_t levels : {ui::MAX_VIEW_DEPTH, ui::MAX_VIEW_DEPTH + 1, 5000u, 20000u}) {
        messages.lines.clear();
        write_file("/deep.sii", nested(levels));
        ui::window_u* w = load("/deep.sii", "w", "");
        if (levels <= ui::MAX_VIEW_DEPTH) {
            ASSERT_NE(w, nullptr);
            ui::manager()->show_window(w, 0);
            w->update();
            EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
        } else {
            EXPECT_EQ(w, nullptr) << levels;
            EXPECT_EQ(messages.texts(MSG_ERROR).front(),
                      "load_unit_tree() - Views of '/deep.sii' nest deeper than " +
                          std::to_string(ui::MAX_VIEW_DEPTH) + " levels")
                << levels;
        }
    }
}

// A group holding two chains of groups, each ending in a text, and a text of its own:
// destroying the window destroys every view of both chains, the texts included.
TEST_F(UiWindowTest, DestroyingAWindowTakesEveryViewOfTwoChains) {
    const auto view = [](const char* type, const char* name, uint32_t id, const char* parent,
                         const std::vector<const char*>& children) {
        std::string u = std::string(type) + " : .w." + name + " {\n id: " + std::to_string(id) +
                        "\n my_parent: " + parent + "\n";
        for (const char* c : children)
            u += " my_children[]: .w." + std::string(c) + "\n";
        return u + "}\n";
    };
    const std::string units =
        view("ui::group", "a", 1, ".w", {"b1", "at", "c1"}) +
        view("ui::group", "b1", 2, ".w.a", {"b2"}) + view("ui::group", "b2", 3, ".w.b1", {"bt"}) +
        view("ui::text", "bt", 4, ".w.b2", {}) + view("ui::text", "at", 5, ".w.a", {}) +
        view("ui::group", "c1", 6, ".w.a", {"ct"}) + view("ui::text", "ct", 7, ".w.c1", {});
    write_file("/chains.sii", window_script(" my_children[]: .w.a\n", units));
    ui::window_u* w = load("/chains.sii", "w", "");
    ASSERT_NE(w, nullptr);
    std::vector<link_ptr_t<ui::view_u>> views;
    for (uint32_t id = 1; id <= 7; ++id) {
        ui::view_u* v = w->find_view(id, true);
        ASSERT_NE(v, nullptr) << id;
        views.emplace_back(v);
    }
    windows.clear();
    unit_flush_deferred_destroy();
    for (uint32_t i = 0; i < views.size(); ++i)
        EXPECT_EQ(views[i].get(), nullptr) << "view " << i + 1;
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

// A script whose handler is of a class nobody registered fails to load; the window it leaves
// behind is destroyed without taking the placeholder of the missing handler for one.
TEST_F(UiWindowTest, AHandlerOfAnUnknownClassFailsTheLoadCleanly) {
    write_file("/w.sii", window_script(" window_handler: .w.h\n my_children[]: .w.t\n",
                                       "no_such_handler : .w.h {\n}\n"
                                       "ui::text : .w.t {\n my_parent: .w\n}\n"));
    EXPECT_EQ(load("/w.sii", "w", ""), nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR).back(), "Failed to load ui script '/w.sii'");
}

TEST(UiTemplates, SplitValues) {
    struct row_t {
        const char* text;
        std::vector<std::string> values;
    } const rows[] = {
        {"", {""}},  {"A", {"A"}},    {"A|B|", {"A", "B"}}, {"A||B", {"A", "", "B"}},
        {"|", {""}}, {nullptr, {""}},
    };
    for (const row_t& r : rows)
        EXPECT_EQ(ui::split_values(r.text), r.values) << (r.text ? r.text : "null");
}

TEST(UiTemplates, ExpandTemplateReplacesTheLongestIndexWithAValue) {
    const std::string eleven = "a|b|c|d|e|f|g|h|i|j|K";
    struct row_t {
        std::string values;
        const char* text;
        const char* expanded;
    } const rows[] = {
        {"3|10", "%0 / %1", "3 / 10"}, {"3", "%0 / %1", "3 / %1"}, {eleven, "%10 %1", "K b"},
        {eleven, "%12", "b2"},         {"x", "%00", "x0"},         {"%1|y", "%0 %1", "%1 y"},
        {"v", "100% %", "100% %"},
    };
    for (const row_t& r : rows)
        EXPECT_EQ(ui::expand_template(r.values.c_str(), r.text), r.expanded) << r.text;
}

class UiTemplateFileTest : public ui_fixture {};

TEST_F(UiTemplateFileTest, ATemplateFileLoadsOnlyItsTemplates) {
    write_file("/ui/template/text.sii",
               "SiiNunit\n{\nui::text_template : ui.t.one {\n text: \"<%0>\"\n width: 200\n}\n"
               "ui::view : .other {\n}\n"
               "ui::text_template : ui.t.two {\n text: \"%1\"\n}\n}\n");
    ASSERT_NO_FATAL_FAILURE(make_template_manager());
    auto* m = static_cast<ui::template_manager_u*>(templates.get());
    ASSERT_EQ(m->families[ui::TEMPLATE_TEXT].count(), 2u);
    EXPECT_EQ(m->families[ui::TEMPLATE_TEXT][0].get(), unit_find_by_name("ui.t.one"));
    EXPECT_EQ(m->families[ui::TEMPLATE_TEXT][1].get(), unit_find_by_name("ui.t.two"));
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>({
                  "[fs] Unable to open file for reading. (/ui/template/button.sii)",
                  "load_filtered_unit_array() - Failed to open file (/ui/template/button.sii)",
                  "/ui/template/button.sii read failed !",
                  "[fs] Unable to open file for reading. (/ui/template/frame.sii)",
                  "load_filtered_unit_array() - Failed to open file (/ui/template/frame.sii)",
                  "/ui/template/frame.sii read failed !",
                  "[fs] Unable to open file for reading. (/ui/template/slider.sii)",
                  "load_filtered_unit_array() - Failed to open file (/ui/template/slider.sii)",
                  "/ui/template/slider.sii read failed !",
                  "[fs] Unable to open file for reading. (/ui/template/inputline.sii)",
                  "load_filtered_unit_array() - Failed to open file (/ui/template/inputline.sii)",
                  "/ui/template/inputline.sii read failed !",
              }));

    // A text using the template takes its fixed width whatever the script says, on every change
    // of its rectangle.
    write_file("/w.sii", window_script(" my_children[]: .w.t\n",
                                       "ui::text_common : .w.t {\n coords_l: 10\n coords_r: 50\n"
                                       " value: \"3|10\"\n look_template: ui.t.one\n"
                                       " my_parent: .w\n}\n"));
    ui::window_u* w = load("/w.sii", "w", "");
    ASSERT_NE(w, nullptr);
    auto* t = static_cast<ui::text_common_u*>(w->child(0));
    EXPECT_STREQ(t->text.c_str(), "<3>");
    EXPECT_EQ(t->coords_r, 210.0f);
    EXPECT_EQ(t->free_size, 2u);
    t->move_by(5, 0, 3);
    EXPECT_EQ(t->coords_r, 215.0f);
    t->coords_r = 400;
    t->on_change(ui::CHANGE_RECT);
    EXPECT_EQ(t->coords_r, 215.0f);
    // A new value is laid out again through the template; a save drops the generated text.
    t->value = "4|10";
    t->on_change(ui::CHANGE_CONTENT);
    EXPECT_STREQ(t->text.c_str(), "<4>");
    EXPECT_EQ(t->built, 0);
    EXPECT_TRUE(t->pre_save());
    EXPECT_STREQ(t->text.c_str(), "");
    EXPECT_STREQ(t->value.c_str(), "4|10");
}

TEST_F(UiTemplateFileTest, ScriptsThatAreNoWindowTreeGiveNoWindow) {
    write_file("/view.sii", "SiiNunit\n{\nui::view : .v {\n}\n}\n");
    write_file("/broken.sii", "SiiNunit\n{\nui::window : .w {\n coords_l 1\n}\n}\n");
    for (const char* path : {"/none.sii", "/view.sii", "/broken.sii"}) {
        messages.lines.clear();
        EXPECT_EQ(ui::load_unit_tree(path), nullptr) << path;
        const std::vector<std::string> errors = messages.texts(MSG_ERROR);
        ASSERT_FALSE(errors.empty());
        const std::string last =
            std::string("load_unit_tree() - Failed to ") +
            (path == std::string("/none.sii") ? "open file (" : "load unit tree from file (") +
            path + ")";
        EXPECT_EQ(errors.back(), last);
    }
    EXPECT_EQ(load("/none.sii", "n", ""), nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR).back(), "Failed to load ui script '/none.sii'");
    EXPECT_TRUE(ui::manager()->hidden_windows.empty());
}

// Without a template the text shows its value in yellow over a faint frame, and a button its
// value in one colour a state over the same frame.
TEST_F(UiTemplateFileTest, ATextWithoutTemplateTakesTheDefaultLook) {
    write_file("/w.sii", window_script(" my_children[]: .w.t\n my_children[]: .w.b\n",
                                       "ui::text_common : .w.t {\n value: \"Hi\"\n"
                                       " look_template: null\n my_parent: .w\n}\n"
                                       "ui::button_common : .w.b {\n value: \"Go\"\n"
                                       " look_template: null\n my_parent: .w\n}\n"));
    ui::window_u* w = load("/w.sii", "w", "");
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(static_cast<ui::text_u*>(w->child(0))->text.c_str(),
                 "<img src=/system/ui/default/uidefault.mat xscale=repeat yscale=repeat "
                 "color=30ffffff><ret><align hstyle=center vstyle=center>\\yHi</align>");
    const auto* b = static_cast<ui::button_common_u*>(w->child(1));
    const auto look = [](const char* color) {
        return std::string("<img src=/system/ui/default/uidefault.mat xscale=repeat "
                           "yscale=repeat color=30ffffff><ret><align hstyle=center "
                           "vstyle=center><color value=") +
               color + ">Go</align>";
    };
    EXPECT_EQ(b->n_kmt.c_str(), look("FFFFFFFF"));
    EXPECT_EQ(b->s_kmt.c_str(), look("FF50FFFF"));
    EXPECT_EQ(b->s2_kmt.c_str(), look("FF50FFFF"));
    EXPECT_EQ(b->p_kmt.c_str(), look("FF50FF50"));
    EXPECT_EQ(b->d_kmt.c_str(), look("FF303030"));
}

} // namespace
} // namespace kelvo
