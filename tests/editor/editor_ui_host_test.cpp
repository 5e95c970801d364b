// The editor's dialog host over the demo dialog scripts (staged data), shown without the game's
// frame loop: every script carries its template's controls with their labels word for word and
// binds as the host binds it; a script that lacks a control or has it of another class is not
// shown; the dialog's state reaches the views without notifying the dialog's owner, and the
// player's actions on the views reach the owner once, as the dialog's own actions.
#include "editor/dialog/editor_templates.h"
#include "editor/dialog/editor_ui_host.h"
#include "screens/staged_data.h"
#include "ui/console/ui_inputline.h"
#include "ui/templates/ui_looks.h"
#include "ui/templates/ui_template.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_list.h"
#include "ui/widgets/ui_widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

// Pairs a dialog template with the demo script that has to carry it. The file's name does not bind
// the two: stage_case writes the script under the template's number.
struct script_case_t {
    const plat_dialog_template_t* layout;
    const char* file; // under data/base
};

std::vector<script_case_t> demo_scripts() {
    // The cases hold plain pointers, so the templates must outlive the list.
    return {{editor_dialog_template(EDITOR_DLG_STAMP), "ui/editor/dialog/107.sii"},
            {editor_dialog_template(EDITOR_DLG_FIND), "ui/editor/dialog/108.sii"},
            {editor_dialog_template(EDITOR_DLG_SETTINGS), "ui/editor/dialog/111.sii"},
            {editor_dialog_template(EDITOR_DLG_PROGRESS), "ui/editor/dialog/121.sii"},
            {&editor_msgbox_template(), "ui/editor/dialog/msgbox.sii"},
            {&editor_filedlg_template(), "ui/editor/dialog/filedlg.sii"},
            {&editor_color_template(), "ui/editor/dialog/color.sii"}};
}

// What the owner was told.
class recording_sink_t : public plat_dialog_sink_t {
  public:
    // Kept in order and with repeats, so that comparing the whole list also catches an action told
    // twice.
    void on_command(uint32_t control, uint32_t code) override { told.emplace_back(control, code); }
    std::vector<std::pair<uint32_t, uint32_t>> told;
};

// Stages the shared looks and installs the dialog host; a test then writes the script it wants and
// shows a plat_dialog_t through the host. The window mirrors the dialog: state goes from the
// dialog to the views, and actions on the views go to the dialog and on to its sink.
class editor_ui_host_test : public ui_handler_fixture<editor_dialog_hdl_u> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        // Written before the template manager and the host are set up, so the looks are there when
        // a script first asks for one.
        for (const char* file :
             {"ui/template/text.sii", "ui/template/button.sii", "ui/template/frame.sii",
              "ui/template/slider.sii", "ui/template/inputline.sii"})
            ASSERT_TRUE(stage(file, std::string("/") + file));
        make_template_manager();
        editor_ui_host_install();
        host = editor_ui_host();
        ASSERT_NE(host, nullptr);
        // Drops what the set-up logged, so that a test finds only the messages of its own steps.
        messages.lines.clear();
    }
    void TearDown() override {
        // The host goes while the interface that shows its windows is still up.
        editor_ui_host_uninstall();
        ui_handler_fixture::TearDown();
    }

    bool stage(const char* file, const std::string& as) {
        const std::string bytes = staged_demo_file(file);
        // An empty file counts as missing, so the caller's assertion stops the test here and not
        // later on a script without content.
        if (bytes.empty())
            return false;
        write_file(as, bytes);
        return true;
    }
    // The demo script of a case at the path the host reads for its template's number.
    void stage_case(const script_case_t& c) {
        char path[64];
        // The path follows from the template's number, not from the demo file's name, so
        // msgbox.sii also lands where the host looks for it. Number 950, for one, gives
        // /ui/editor/dialog/950.sii.
        editor_dialog_script(c.layout->number, path, sizeof path);
        ASSERT_TRUE(stage(c.file, path)) << c.file;
    }

    editor_ui_host_t* host = nullptr;
};

// The values of the text views without an id.
void walk_tree_texts(ui::window_u* window, std::vector<std::string>& out) {
    // Texts with an id are found by it; those with id 0 can be told apart only by their wording,
    // so they are gathered from the whole tree.
    ui::walk_tree(window, [&](ui::view_u* view) {
        if (auto* text = ui::unit_as<ui::text_common_u>(view); text && view->id == 0)
            out.emplace_back(text->value.c_str());
    });
}

std::string value_of(ui::view_u* view) {
    // Texts and buttons hold their label in unrelated casts, so both are tried. A view of another
    // class gives an empty string, which makes a labelled control of the wrong kind fail its
    // comparison.
    if (auto* text = ui::unit_as<ui::text_common_u>(view))
        return text->value.c_str();
    if (auto* button = ui::unit_as<ui::button_common_u>(view))
        return button->value.c_str();
    return "";
}

// Each script is checked twice: first loaded as a plain window and compared with its template,
// then staged under the template's number and shown by the host, which must bind it without an
// error or a warning.
TEST_F(editor_ui_host_test, every_demo_script_carries_its_template_word_for_word_and_binds) {
    for (const script_case_t& c : demo_scripts()) {
        SCOPED_TRACE(c.file);
        ASSERT_NE(c.layout, nullptr);
        ASSERT_TRUE(stage(c.file, "/check.sii"));
        ui::window_u* w = load("/check.sii", "check", "");
        ASSERT_NE(w, nullptr);
        EXPECT_NE(ui::unit_as<editor_dialog_hdl_u>(w->handler()), nullptr);
        // One template unit is two screen units: a template 100 wide needs a window 200 wide.
        EXPECT_EQ(w->coords_r - w->coords_l, float(c.layout->width * 2));
        EXPECT_EQ(w->coords_t - w->coords_b, float(c.layout->height * 2));
        // Templates with an empty caption, or numbered 900 and up, are not held to one.
        if (c.layout->caption[0] && c.layout->number < 900) {
            EXPECT_EQ(value_of(w->find_view(EDITOR_CAPTION_VIEW, true)), c.layout->caption);
        }
        // Labels of the controls, and the fixed texts among the views without an id.
        std::vector<std::string> fixed;
        walk_tree_texts(w, fixed);
        for (uint32_t i = 0; i < c.layout->control_count; ++i) {
            const plat_control_def_t& def = c.layout->controls[i];
            if (def.id == 0) {
                EXPECT_NE(std::find(fixed.begin(), fixed.end(), def.label), fixed.end())
                    << "fixed text " << def.label;
                continue;
            }
            ui::view_u* view = w->find_view(def.id, true);
            ASSERT_NE(view, nullptr) << def.id;
            // A control without a label only has to exist; whatever text its view holds is not
            // compared.
            if (def.label[0]) {
                EXPECT_EQ(value_of(view), def.label) << def.id;
            }
        }
        // The host binds it and shows it centred.
        ASSERT_NO_FATAL_FAILURE(stage_case(c));
        // There is no sink because nothing here is acted on. The dialog is closed again before it
        // goes out of scope at the end of the pass.
        plat_dialog_t dialog(*c.layout, nullptr);
        ASSERT_TRUE(host->show_modeless(dialog));
        ui::window_u* shown = host->window_of(dialog);
        ASSERT_NE(shown, nullptr);
        // Centred on a screen 1024 wide: a template 100 wide gives a window of 200 and a left edge
        // at 412.
        EXPECT_EQ(shown->coords_l, std::floor((1024.0f - float(c.layout->width * 2)) / 2.0f));
        host->close_modeless(dialog);
        EXPECT_EQ(host->window_of(dialog), nullptr);
        // The first message is read only when the check fails, so the index is not used on an
        // empty list.
        EXPECT_TRUE(messages.texts(MSG_ERROR).empty()) << messages.texts(MSG_ERROR)[0];
        EXPECT_TRUE(messages.texts(MSG_WARNING).empty()) << messages.texts(MSG_WARNING)[0];
    }
}

TEST_F(editor_ui_host_test, a_script_without_a_control_of_its_class_is_not_shown) {
    const plat_control_def_t controls[] = {{1, PLAT_CTL_PUSH, "OK"}, {1000, PLAT_CTL_EDIT, ""}};
    // The last number is the count of entries in controls and has to follow that array.
    const plat_dialog_template_t layout = {950, "Test", 100, 50, controls, 2};
    // Script parts the rows share. Each row joins the ones it needs and so differs from the
    // complete script by what it leaves out or swaps.
    const std::string handler = " window_handler: .w.h\n";
    const std::string units = "editor_dialog_hdl : .w.h {\n}\n";
    const std::string button = "ui::button_common : .w.b {\n id: 1\n my_parent: .w\n}\n";
    struct case_t {
        const char* what;
        std::string script;
        const char* error; // empty: shown
    };
    // The complete row shows that the parts bind when all are present. A view with id 1000 but of
    // class ui::text is reported just like a missing one. The last row lacks the edit box as well,
    // yet its final error names the handler.
    const case_t cases[] = {
        {"complete",
         window_script(handler + " my_children[]: .w.b\n my_children[]: .w.e\n",
                       units + button + "ui::inputline : .w.e {\n id: 1000\n my_parent: .w\n}\n"),
         ""},
        {"missing edit box",
         window_script(handler + " my_children[]: .w.b\n", units + button),
         "[editor] The dialog script '/ui/editor/dialog/950.sii' has no input line view with id "
         "1000."},
        {"edit box of another class",
         window_script(handler + " my_children[]: .w.b\n my_children[]: .w.e\n",
                       units + button + "ui::text : .w.e {\n id: 1000\n my_parent: .w\n}\n"),
         "[editor] The dialog script '/ui/editor/dialog/950.sii' has no input line view with id "
         "1000."},
        {"no handler", window_script(" my_children[]: .w.b\n", button),
         "[editor] The dialog script '/ui/editor/dialog/950.sii' has no window handler of class "
         "editor_dialog_hdl."},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        messages.lines.clear();
        // Every row overwrites the same path, so the host has to read the script again for each
        // dialog; a kept copy of the complete one would let the later rows be shown.
        write_file("/ui/editor/dialog/950.sii", c.script);
        plat_dialog_t dialog(layout, nullptr);
        const bool shown = host->show_modeless(dialog);
        EXPECT_EQ(shown, c.error[0] == 0);
        if (c.error[0]) {
            ASSERT_FALSE(messages.texts(MSG_ERROR).empty());
            // Only the last error is compared, so others logged before it do not matter.
            EXPECT_EQ(messages.texts(MSG_ERROR).back(), c.error);
            EXPECT_EQ(host->window_of(dialog), nullptr);
            // A modal run of the same answers -1 at once.
            EXPECT_EQ(host->run_modal(dialog), -1);
        }
        // Also called for a dialog that was not shown; either way no window may stay visible.
        host->close_modeless(dialog);
        EXPECT_TRUE(ui::manager()->visible_windows.empty());
    }
}

TEST_F(editor_ui_host_test, state_reaches_the_views_quietly_and_actions_reach_the_owner_once) {
    ASSERT_NO_FATAL_FAILURE(stage_case({editor_dialog_template(EDITOR_DLG_SETTINGS),
                                        "ui/editor/dialog/111.sii"}));
    recording_sink_t sink;
    plat_dialog_t dialog(*editor_dialog_template(EDITOR_DLG_SETTINGS), &sink);
    // All state is set before the dialog is shown, so showing it has to carry everything over. The
    // last argument is the entry's value and not its index: 19 comes back as the user_data of
    // entry 1, while select takes the index.
    dialog.add_entry(1020, "Noon", 12);
    dialog.add_entry(1020, "Dusk", 19);
    dialog.select(1020, 1);
    dialog.set_text(1000, "0.25");
    dialog.set_checked(1130, true);
    dialog.set_enabled(1052, false);
    dialog.set_visible(1056, false);
    ASSERT_TRUE(host->show_modeless(dialog));

    auto* drop = ui::unit_as<ui::droplist_u>(host->view_of(dialog, 1020));
    auto* fog = ui::unit_as<ui::inputline_u>(host->view_of(dialog, 1000));
    auto* show_map = ui::unit_as<ui::button_u>(host->view_of(dialog, 1130));
    ASSERT_TRUE(drop && drop->list_view() && fog && show_map);
    ASSERT_EQ(drop->list_view()->item_count(), 2u);
    EXPECT_EQ(drop->list_view()->items[1].user_data, 19u);
    EXPECT_EQ(drop->list_view()->chosen, 1);
    EXPECT_STREQ(fog->get_text(), "0.25");
    EXPECT_EQ(show_map->checked, 1);
    EXPECT_FALSE(host->view_of(dialog, 1052)->is_enabled());
    EXPECT_FALSE(host->view_of(dialog, 1056)->is_visible());
    // The host writes text through verbatim_value, so the caption is compared in that form and not
    // as the bare words.
    EXPECT_EQ(value_of(host->view_of(dialog, EDITOR_CAPTION_VIEW)),
              ui::verbatim_value("Editor Settings"));
    // A selection and a text are changes the views can report, so an empty list shows that the
    // host's own writes did not come back as the player's.
    EXPECT_TRUE(sink.told.empty()) << "writing the state notified the owner";

    // The player's actions: a check box pressed toggles once, a drop-list entry chosen tells
    // change then end, a push button tells a click; a disabled button tells nothing.
    show_map->press();
    // The dialog's state turns at once; the button's own mark is checked after pump has brought
    // the views in line.
    EXPECT_FALSE(dialog.checked(1130));
    host->pump();
    EXPECT_EQ(show_map->checked, 0);
    drop->list_view()->select_item(0);
    EXPECT_EQ(dialog.selection(1020), 0);
    ui::unit_as<ui::button_u>(host->view_of(dialog, 1050))->press();
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {1130, PLAT_NOTIFY_CLICKED},
        {1020, PLAT_NOTIFY_SELECT_CHANGE},
        {1020, PLAT_NOTIFY_SELECT_END},
        {1050, PLAT_NOTIFY_CLICKED}};
    // Comparing the whole list also fails on a second notice for one action, or on one caused by
    // pump.
    EXPECT_EQ(sink.told, expected);
    host->close_modeless(dialog);
}

TEST_F(editor_ui_host_test, typing_is_offered_to_the_dialog_and_refused_where_it_may_not_go) {
    ASSERT_NO_FATAL_FAILURE(
        stage_case({editor_dialog_template(EDITOR_DLG_FIND), "ui/editor/dialog/108.sii"}));
    recording_sink_t sink;
    plat_dialog_t dialog(*editor_dialog_template(EDITOR_DLG_FIND), &sink);
    dialog.set_read_only(1003, true);
    ASSERT_TRUE(host->show_modeless(dialog));
    ui::window_u* w = host->window_of(dialog);
    // Keys go to the selected view, so it is selected first. Press and release both carry the
    // character, but only one of them may type it, or 12 would come out as 1122.
    auto type_into = [&](uint32_t id, const char* text) {
        ui::select_view(host->view_of(dialog, id));
        for (const char* c = text; *c; ++c) {
            ui::event_t down = key_event(0x10, true, 0, *c);
            w->handle_event(down);
            ui::event_t up = key_event(0x10, false, 0, *c);
            w->handle_event(up);
        }
    };
    // In the digits box the a is refused between two digits and typing goes on after it, which
    // gives 12.
    struct case_t {
        uint32_t id;
        const char* typed;
        const char* kept;
    } const cases[] = {
        {1000, "1a2", "12"}, // digits only
        {1002, "x1", "x1"},  // any text
        {1003, "5", ""},     // read-only
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.id);
        type_into(c.id, c.typed);
        host->pump();
        // Dialog and view are compared separately, since a refused character must be missing from
        // both.
        EXPECT_EQ(dialog.text(c.id), c.kept);
        EXPECT_STREQ(ui::unit_as<ui::inputline_u>(host->view_of(dialog, c.id))->get_text(),
                     c.kept);
    }
    // Six characters are typed; the a and the read-only 5 are refused and must tell nothing, which
    // leaves four.
    size_t changes = 0;
    for (const auto& [id, code] : sink.told)
        changes += code == PLAT_NOTIFY_EDIT_CHANGE;
    EXPECT_EQ(changes, 4u); // "1", "12", "x", "x1"
    host->close_modeless(dialog);
}

// Letter case is ignored, a semicolon separates patterns, and a pattern has to cover the whole
// name, so city.mbd.bak fails *.mbd. A question mark takes one character: x1.sii fits x?.sii and
// x12.sii does not. The pattern *.* also takes a name without a dot, and an empty pattern list
// does not match a.
TEST(editor_file_matches, patterns) {
    struct case_t {
        const char* name;
        const char* patterns;
        bool matches;
    } const cases[] = {
        {"city.mbd", "*.mbd", true},     {"CITY.MBD", "*.mbd", true},
        {"city.mbd.bak", "*.mbd", false}, {"city.sii", "*.mbd;*.sii", true},
        {"noext", "*.*", true},          {"a.b", "*.*", true},
        {"x1.sii", "x?.sii", true},       {"x12.sii", "x?.sii", false},
        {"", "*", true},                  {"a", "", false},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(editor_file_matches(c.name, c.patterns), c.matches)
            << c.name << " " << c.patterns;
}

} // namespace
} // namespace kelvo
