// The editor's dialog templates and their UI scripts in the staged data. The templates keep the
// numbering the dialogs' dispatch relies on; each script has a window of the template's size
// (doubled) with the dialog handler, every control as the view of its id, of the class and look
// its kind maps to and with its label, the caption in view 9999 and every fixed text as a view
// without an id. The scripts are read as SII text, so no window is made: every attribute name is
// checked against the UI class it is read into, and the value is scanned as that attribute's type.
#include "editor/dialog/editor_templates.h"
#include "screens/staged_data.h"
#include "ufs/ufs.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_looks.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_slider.h"
#include "ui/widgets/ui_widgets.h"
#include "units/sii/sii_lexer.h"
#include "units/unit_structs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

// The class of the dialog scripts' window handler, which the UI host registers.
constexpr const char* DIALOG_HANDLER_CLASS = "editor_dialog_hdl";
constexpr uint32_t CAPTION_VIEW = 9999;

// The UI classes a dialog script may use.
const unit_descriptor_t* const SCRIPT_CLASSES[] = {
    &ui::window_u::descriptor,
    &ui::view_u::descriptor,
    &ui::group_u::descriptor,
    &ui::text_u::descriptor,
    &ui::text_common_u::descriptor,
    &ui::button_common_u::descriptor,
    &ui::inputline_common_u::descriptor,
    &ui::droplist_common_u::descriptor,
    &ui::list_common_u::descriptor,
    &ui::frame_common_u::descriptor,
    &ui::slider_u::descriptor,
    &ui::slider_common_u::descriptor,
};

const unit_descriptor_t* script_class(const std::string& type) {
    for (const unit_descriptor_t* d : SCRIPT_CLASSES)
        if (type == d->type_name)
            return d;
    return nullptr;
}

// What a control of each kind is in a script.
struct control_view_t {
    const char* type;
    const char* look;
    const char* button_type; // check and radio buttons
};

control_view_t control_view(plat_control_kind_t kind) {
    switch (kind) {
    case PLAT_CTL_PUSH:
        return {"ui::button_common", "ui.template.button.dlg_push", nullptr};
    case PLAT_CTL_CHECK:
        return {"ui::button_common", "ui.template.button.dlg_check", "check"};
    case PLAT_CTL_RADIO:
        return {"ui::button_common", "ui.template.button.dlg_radio", "radio"};
    case PLAT_CTL_EDIT:
        return {"ui::inputline_common", "ui.template.inputline.dlg_edit", nullptr};
    case PLAT_CTL_COMBO:
        return {"ui::droplist_common", "ui.template.button.dlg_drop", nullptr};
    case PLAT_CTL_LIST:
        return {"ui::list_common", "ui.template.button.dlg_item", nullptr};
    case PLAT_CTL_STATIC:
        return {"ui::text_common", "ui.template.text.dlg_label", nullptr};
    case PLAT_CTL_GROUP:
        return {"ui::frame_common", "ui.template.frame.dlg_group", nullptr};
    }
    return {"", "", nullptr};
}

// One unit of a script: its class, name and attribute values as text (array entries in order).
struct script_unit_t {
    std::string type, name;
    std::map<std::string, std::vector<std::string>> values;

    std::string value(const std::string& attribute) const {
        const auto it = values.find(attribute);
        return it == values.end() || it->second.empty() ? std::string() : it->second.back();
    }
    bool has(const std::string& attribute) const { return values.count(attribute) != 0; }
    // NaN when the attribute is missing, so that every comparison with it fails.
    float number(const std::string& attribute) const {
        return has(attribute) ? std::stof(value(attribute)) : std::nanf("");
    }
};

// Reads the units of an SII text with the SII scanner. A value is scanned as its attribute's
// type in the class named by the unit's header, as the unit reader would; an unknown class or
// attribute fails the read.
class script_reader_t {
  public:
    script_reader_t(const std::string& path, const std::string& text)
        : buffer(text + std::string(2, '\0')),
          lexer(path.c_str(), FS_DEVICE_UFS, buffer.data(), uint32_t(buffer.size())) {}

    ::testing::AssertionResult read(std::vector<script_unit_t>& out) {
        if (!lex(SII_MAGIC) || !lex(SII_OPEN))
            return failure("no SII header");
        for (;;) {
            if (!lex(SII_TYPE_NAME))
                return failure("no unit header");
            if (lexer.token.c_str()[0] == 0)
                break;
            script_unit_t unit;
            unit.type = lexer.token.c_str();
            if (!lex(SII_COLON) || !lex(SII_UNIT_NAME))
                return failure("no unit name after " + unit.type);
            unit.name = lexer.token.c_str();
            if (!lex(SII_OPEN))
                return failure("no '{' after " + unit.name);
            const unit_descriptor_t* d = script_class(unit.type);
            if (!d && unit.type != DIALOG_HANDLER_CLASS)
                return failure(unit.name + " is of the class " + unit.type +
                               ", which dialog scripts do not use");
            for (;;) {
                if (!lex(SII_ATTR_NAME))
                    return failure("no attribute in " + unit.name);
                const std::string attribute = lexer.token.c_str();
                if (attribute.empty())
                    break;
                const unit_attribute_t* a =
                    d ? unit_descriptor_t::find_attribute(d, string(attribute.c_str())) : nullptr;
                if (!a)
                    return failure(unit.type + " has no attribute " + attribute + " (" + unit.name +
                                   ")");
                std::string value;
                if (!lex(SII_INDEX) || !lex(SII_COLON) || !read_value(*a, value))
                    return failure("a bad value of " + attribute + " in " + unit.name);
                unit.values[attribute].push_back(value);
            }
            out.push_back(std::move(unit));
        }
        if (!lex(SII_END))
            return failure("text after the closing brace");
        return ::testing::AssertionSuccess();
    }

  private:
    bool lex(uint32_t state) {
        sii_lexer_set_state(lexer, state);
        return sii_lex(lexer);
    }

    // The scanner state of the values of an attribute type (an array's entries for an array);
    // SII_INITIAL for the types dialog scripts do not use.
    static uint32_t value_state(uint32_t type) {
        switch (type % 2 ? type : type - 1) {
        case UAT_STRING:
        case UAT_TOKEN:
            return SII_STRING;
        case UAT_FLOAT:
            return SII_REAL;
        case UAT_INT:
        case UAT_S32:
            return SII_INT;
        case UAT_UINT:
        case UAT_U32:
            return SII_UINT;
        case UAT_BOOL:
            return SII_BOOL;
        case UAT_ENUM:
            return SII_ENUM;
        case UAT_OWNER_PTR:
        case UAT_LINK_PTR:
            return SII_UNIT_NAME;
        default:
            return SII_INITIAL;
        }
    }

    bool read_value(const unit_attribute_t& a, std::string& value) {
        const uint32_t state = value_state(a.type);
        if (state == SII_INITIAL || !lex(state))
            return false;
        char text[32];
        switch (state) {
        case SII_REAL:
            std::snprintf(text, sizeof(text), "%g", double(lexer.real_value));
            value = text;
            break;
        case SII_INT:
            value = std::to_string(lexer.signed_value);
            break;
        case SII_UINT:
            value = std::to_string(lexer.unsigned_value);
            break;
        case SII_BOOL:
            value = lexer.bool_value ? "true" : "false";
            break;
        case SII_ENUM:
            value = lexer.enum_is_name ? lexer.token.c_str() : std::to_string(lexer.signed_value);
            break;
        default: // a text or a unit's name
            value = lexer.token.c_str();
            break;
        }
        return true;
    }

    ::testing::AssertionResult failure(const std::string& what) const {
        return ::testing::AssertionFailure() << lexer.name.c_str() << ", line "
                                             << (lexer.file ? lexer.file->line : 0) << ": " << what;
    }

    std::string buffer;
    sii_lexer_t lexer;
};

// The id ranges of the control kinds, which the dialogs' dispatch relies on.
bool id_fits_kind(uint32_t id, plat_control_kind_t kind) {
    switch (kind) {
    case PLAT_CTL_PUSH:
        return id == EDITOR_ID_OK || id == EDITOR_ID_CANCEL || id == EDITOR_ID_DEFAULTS ||
               id == EDITOR_ID_EDIT_SIGNS || (id >= 1050 && id <= 1069);
    case PLAT_CTL_STATIC:
    case PLAT_CTL_GROUP:
        return id == 0 || (id >= 900 && id <= 905);
    case PLAT_CTL_EDIT:
        return id >= 1000 && id <= 1011;
    case PLAT_CTL_COMBO:
        return id >= 1020 && id <= 1035;
    case PLAT_CTL_LIST:
        return id == 1070 || id == 1071;
    case PLAT_CTL_RADIO:
        return id >= 1090 && id <= 1112;
    case PLAT_CTL_CHECK:
        return id >= 1130 && id <= 1140;
    }
    return false;
}

std::vector<const plat_dialog_template_t*> all_templates() {
    uint32_t count = 0;
    const plat_dialog_template_t* first = editor_dialog_templates(count);
    std::vector<const plat_dialog_template_t*> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(first + i);
    return out;
}

TEST(editor_dialog_templates_test, every_template_keeps_the_numbering_of_its_controls) {
    uint32_t previous = 0;
    for (const plat_dialog_template_t* t : all_templates()) {
        SCOPED_TRACE(t->number);
        EXPECT_GT(t->number, previous); // in number order
        previous = t->number;
        EXPECT_EQ(editor_dialog_template(t->number), t);
        // Shown at twice its size, it fits the UI's 1024 x 768 units.
        EXPECT_GT(t->width, 0u);
        EXPECT_GT(t->height, 0u);
        EXPECT_LE(t->width * 2, 1024u);
        EXPECT_LE(t->height * 2, 768u);
        std::map<uint32_t, int> seen;
        for (uint32_t i = 0; i < t->control_count; ++i) {
            const plat_control_def_t& c = t->controls[i];
            SCOPED_TRACE(c.id);
            EXPECT_TRUE(id_fits_kind(c.id, c.kind)) << "kind " << int(c.kind);
            if (c.id)
                EXPECT_EQ(++seen[c.id], 1) << "twice";
            // Radio buttons belong to an option group, nothing else does.
            EXPECT_EQ(c.kind == PLAT_CTL_RADIO, c.group != 0);
            if (c.kind == PLAT_CTL_PUSH || c.kind == PLAT_CTL_CHECK || c.kind == PLAT_CTL_RADIO)
                EXPECT_STRNE(c.label, "");
            if (c.kind != PLAT_CTL_EDIT)
                EXPECT_EQ(c.flags & (PLAT_CTL_DIGITS | PLAT_CTL_READ_ONLY), 0u);
        }
    }
}

class editor_dialog_script_test : public ::testing::TestWithParam<const plat_dialog_template_t*> {
  protected:
    void SetUp() override {
        const plat_dialog_template_t& t = *GetParam();
        char path[64];
        editor_dialog_script(t.number, path, sizeof(path));
        const std::string text = staged_demo_file(path + 1);
        ASSERT_FALSE(text.empty()) << path << " is not in the staged data";
        script_reader_t reader(path, text);
        ASSERT_TRUE(reader.read(units));
        for (const script_unit_t& u : units) {
            ASSERT_EQ(names.count(u.name), 0u) << u.name << " twice";
            names[u.name] = &u;
            if (u.type == "ui::window") {
                ASSERT_EQ(window, nullptr) << "two windows";
                window = &u;
            } else if (u.has("id")) {
                const uint32_t id = uint32_t(std::stoul(u.value("id")));
                ASSERT_EQ(views.count(id), 0u) << "view " << id << " twice";
                views[id] = &u;
            }
        }
        ASSERT_NE(window, nullptr);
    }

    const script_unit_t* unit(const std::string& name) const {
        const auto it = names.find(name);
        return it == names.end() ? nullptr : it->second;
    }

    std::vector<script_unit_t> units;
    std::map<std::string, const script_unit_t*> names;
    std::map<uint32_t, const script_unit_t*> views;
    const script_unit_t* window = nullptr;
};

TEST_P(editor_dialog_script_test, the_window_has_the_template_size_and_the_dialog_handler) {
    const plat_dialog_template_t& t = *GetParam();
    EXPECT_EQ(window->number("coords_l"), 0.0f);
    EXPECT_EQ(window->number("coords_b"), 0.0f);
    EXPECT_EQ(window->number("coords_r"), float(t.width * 2));
    EXPECT_EQ(window->number("coords_t"), float(t.height * 2));
    const script_unit_t* handler = unit(window->value("window_handler"));
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->type, DIALOG_HANDLER_CLASS);
}

TEST_P(editor_dialog_script_test, every_control_is_the_view_of_its_id_with_its_label) {
    const plat_dialog_template_t& t = *GetParam();
    const float width = float(t.width * 2), height = float(t.height * 2);
    if (t.caption[0]) {
        ASSERT_EQ(views.count(CAPTION_VIEW), 1u) << "no caption view";
        EXPECT_EQ(views.at(CAPTION_VIEW)->type, "ui::text_common");
        EXPECT_EQ(views.at(CAPTION_VIEW)->value("value"), t.caption);
    }
    std::map<uint32_t, const plat_control_def_t*> controls;
    for (uint32_t i = 0; i < t.control_count; ++i) {
        const plat_control_def_t& c = t.controls[i];
        if (c.id == 0)
            continue;
        controls[c.id] = &c;
        SCOPED_TRACE(c.id);
        ASSERT_EQ(views.count(c.id), 1u) << "no view";
        const script_unit_t& v = *views.at(c.id);
        const control_view_t kind = control_view(c.kind);
        EXPECT_EQ(v.type, kind.type);
        if (c.kind == PLAT_CTL_STATIC) // any of the dialog text looks (a centred one, say)
            EXPECT_EQ(v.value("look_template").rfind("ui.template.text.dlg_", 0), 0u)
                << v.value("look_template");
        else
            EXPECT_EQ(v.value("look_template"), kind.look);
        EXPECT_EQ(v.value("button_type"), kind.button_type ? kind.button_type : "");
        if (c.label[0])
            EXPECT_EQ(v.value("value"), c.label);
        // A drop list without a list of its own is disabled.
        if (c.kind == PLAT_CTL_COMBO) {
            const auto children = v.values.find("my_children");
            const bool has_list = children != v.values.end() &&
                                  std::any_of(children->second.begin(), children->second.end(),
                                              [&](const std::string& name) {
                                                  const script_unit_t* child = unit(name);
                                                  return child && child->type == "ui::list_common";
                                              });
            EXPECT_TRUE(has_list) << "a drop list without a list";
        }
        // A button's second value (a check box's checked look) takes the label written into
        // the first only while it has none of its own.
        EXPECT_FALSE(v.has("value2"));
        // Inside the window.
        EXPECT_GE(std::min(v.number("coords_l"), v.number("coords_r")), 0.0f);
        EXPECT_LE(std::max(v.number("coords_l"), v.number("coords_r")), width);
        EXPECT_GE(std::min(v.number("coords_b"), v.number("coords_t")), 0.0f);
        EXPECT_LE(std::max(v.number("coords_b"), v.number("coords_t")), height);
    }
    // No other view carries an id the dialog could take for one of its controls.
    for (const auto& [id, v] : views)
        EXPECT_TRUE(id == CAPTION_VIEW || controls.count(id)) << v->name << " has the id " << id;
}

TEST_P(editor_dialog_script_test, every_fixed_text_is_a_view_without_an_id) {
    const plat_dialog_template_t& t = *GetParam();
    // Counted: a label may stand in a dialog more than once ("Model" on either side).
    std::map<std::pair<std::string, std::string>, int> texts;
    for (const script_unit_t& u : units)
        if (!u.has("id") && u.has("value"))
            ++texts[{u.type, u.value("value")}];
    for (uint32_t i = 0; i < t.control_count; ++i) {
        const plat_control_def_t& c = t.controls[i];
        if (c.id != 0 || !c.label[0])
            continue;
        int& left = texts[{control_view(c.kind).type, c.label}];
        EXPECT_GT(left, 0) << "no " << control_view(c.kind).type << " showing \"" << c.label
                           << "\"";
        --left;
    }
}

TEST_P(editor_dialog_script_test, option_groups_share_no_parent) {
    // A radio button clears the other radio buttons of its parent, so a parent holding two
    // option groups would clear one group's choice when the other's changes.
    const plat_dialog_template_t& t = *GetParam();
    std::map<std::string, uint32_t> group_of_parent;
    for (uint32_t i = 0; i < t.control_count; ++i) {
        const plat_control_def_t& c = t.controls[i];
        if (c.kind != PLAT_CTL_RADIO || !views.count(c.id))
            continue;
        const std::string parent = views.at(c.id)->value("my_parent");
        const auto [it, added] = group_of_parent.emplace(parent, c.group);
        EXPECT_EQ(it->second, c.group) << c.id << " shares " << parent << " with another group";
    }
}

INSTANTIATE_TEST_SUITE_P(templates, editor_dialog_script_test, ::testing::ValuesIn(all_templates()),
                         [](const ::testing::TestParamInfo<const plat_dialog_template_t*>& info) {
                             return "dialog_" + std::to_string(info.param->number);
                         });

} // namespace
} // namespace kelvo
