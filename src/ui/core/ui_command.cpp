// The console command "ui": shows, hides, toggles, inserts and removes windows by name and
// class, and dumps the window registry.
#include "k3core/strings/tokenizer.h"
#include "kernel/cmd/cmd.h"
#include "kernel/msg.h"
#include "ui/core/ui_handler.h"
#include "ui/core/ui_manager.h"
#include "ui/markup/kmt_buffer.h"

#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

namespace kelvo::ui {
namespace {

// Registered and unregistered by address, so the record has to live as long as the command is
// known; being static, it does.
console_command_t ui_command_record = {"ui", &ui_command};

const char* const HELP[] = {
    "ui command[[:flags] name[:class] [\"parameters\"]]",
    "command",
    "'s'(how)    - shows a window. Parameters [ui_script [left=0 bottom=0]] ",
    "'h'(ide)    - hides a window",
    "'t'(oggle)  - toggles window. For parameters see 's'",
    "'i'(nsert)  - inserts a window. For parameters see 's'",
    "'r'(emove)  - removes a window",
    "'c'(ommand) - commands ui component. Parameters [component_name parameters]",
    "flags",
    "'v'(iew)   - hides a pointer atop this window",
    "'l'(ock 0) - doesn't lock input when showing this window",
    "'m'(odular)- makes a window modular",
    "'f'(ocus 0)- doesn't grab focus when showing this window",
    "'e'(vfiltr)- create as eventfilter",
    "'t'(opmost)- create as topmost",
    "'b'(ottomm)- create as bottommost",
};

// The pieces of text between colons; empty pieces are skipped.
std::vector<std::string> split_colons(const char* text) {
    // "s:lm" gives "s" and "lm", and an empty text gives no pieces. Because empty pieces are
    // dropped, ":panel" gives just "panel", which ui_command then takes as the name, not the
    // class.
    std::vector<std::string> pieces;
    std::string current;
    for (const char* p = text; *p; ++p) {
        if (*p == ':') {
            if (!current.empty())
                pieces.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    if (!current.empty())
        pieces.push_back(current);
    return pieces;
}

// Ties a letter typed after the colon to the bit it sets.
struct flag_letter_t {
    char letter;
    uint32_t flag;
};
// WINDOW_ and SHOW_ bits share one word. show_or_toggle picks out the SHOW_ bits for a window that
// exists, and load_script_window passes on the low eight bits for a new one.
constexpr flag_letter_t FLAG_LETTERS[] = {
    {'b', WINDOW_BOTTOMMOST}, {'c', SHOW_CENTERED},       {'e', WINDOW_EVENT_FILTER},
    {'f', WINDOW_NO_FOCUS},   {'l', WINDOW_NO_LOCK},      {'m', WINDOW_MODAL},
    {'t', WINDOW_TOPMOST},    {'v', WINDOW_HIDE_POINTER},
};

// An unknown letter is reported and skipped while the others still count: "mzl" gives WINDOW_MODAL
// and WINDOW_NO_LOCK with one error for z.
uint32_t parse_flags(const std::string& letters) {
    uint32_t flags = 0;
    for (char c : letters) {
        bool known = false;
        for (const flag_letter_t& f : FLAG_LETTERS)
            if (f.letter == c) {
                flags |= f.flag;
                known = true;
            }
        if (!known)
            msg_error("[ui] command flag '%c' not recognized", c);
    }
    return flags;
}

// Falls back to the type name when the handler is nameless or gives no name. The prefix
// "ui.handler." is cut off in any letter case to keep the dump narrow, so "ui.handler.console"
// reads "console".
std::string handler_name(window_u* w) {
    handler_u* h = w->handler();
    if (!h)
        return "[no handler]";
    string_heap_t name;
    std::string text;
    if (!h->is_nameless() && h->get_name(name))
        text = name.c_str();
    else
        text = h->get_descriptor()->type_name;
    if (text.size() >= 11 && strncasecmp(text.c_str(), "ui.handler.", 11) == 0)
        text.erase(0, 11);
    return text;
}

// The flag letters are those parse_flags accepts, with a dot for a bit that is not set. Topmost
// and bottommost share one column, and topmost wins if both are set. In the state column a capital
// means enabled or visible.
void dump_line(window_u* w) {
    const uint32_t f = w->window_flags;
    const char* side = (f & WINDOW_TOPMOST) ? "t" : (f & WINDOW_BOTTOMMOST) ? "b" : ".";
    msg_console(" %-16s%-15s  %-1c%-1c     %-1s%-1s%-1s%-1s%-1s%-1s  %s", w->window_name.c_str(),
                w->window_class.c_str(), w->is_enabled() ? 'A' : 'a', w->is_visible() ? 'V' : 'v',
                (f & WINDOW_MODAL) ? "m" : ".", (f & WINDOW_HIDE_POINTER) ? "v" : ".",
                (f & WINDOW_NO_LOCK) ? "l" : ".", side, (f & WINDOW_NO_FOCUS) ? "f" : ".",
                (f & WINDOW_EVENT_FILTER) ? "e" : ".", handler_name(w).c_str());
}

// Runs a UI-level command ("ls": the window dump).
void run_ui_level(const std::string& name) {
    // Reached by both "ui !ls" and "ui c !ls"; the callers strip the exclamation mark. Letter case
    // does not matter.
    if (strcasecmp(name.c_str(), "ls") == 0) {
        if (process_t* m = manager())
            m->dump_windows();
    } else {
        msg_error("[ui] unknown ui command '!%s'", name.c_str());
    }
}

// Compares addresses with the windows this command has loaded, which are the only ones it may
// remove.
bool is_script_window(process_t* m, window_u* w) {
    for (const owner_ptr_t<unit_base_t>& s : m->script_windows)
        if (s.get() == w)
            return true;
    return false;
}

window_u* load_script_window(process_t* m, const char* path, const std::string& name,
                             const std::string& window_class, uint32_t flags) {
    window_u* w = m->load_script(path, name.c_str(), window_class.c_str(), flags & 0xFF);
    // From here script_windows owns the window. The pointer returned is only borrowed and dies
    // with its entry in that list.
    if (w)
        m->script_windows.emplace_back(w);
    return w;
}

// A window that is found is shown, or hidden if toggle is set and it is visible. One that is not
// found is loaded from the script named by the first word of parameters, and an error is printed
// if that is missing or fails.
void show_or_toggle(process_t* m, bool toggle, const std::string& name,
                    const std::string& window_class, uint32_t flags, const char* parameters) {
    window_u* w = m->find_window(window_class.c_str(), name.c_str(), false);
    if (w) {
        if (toggle && w->is_visible()) {
            m->hide_window(w);
            return;
        }
        tokenizer_t words;
        // The first word is the script path, which a window that already exists does not need, so
        // the position starts at the second: "a.sii 100 50" moves it to left 100, bottom 50. With
        // fewer than three words the window stays where it is. strtod yields 0 for a word that is
        // no number.
        if (parameters && words.tokenize_all(parameters, ' ') && words.token_count >= 3) {
            const float left = float(std::strtod(words.tokens[1], nullptr));
            const float bottom = float(std::strtod(words.tokens[2], nullptr));
            w->move_to(left, bottom);
        }
        m->show_window(w, flags & (SHOW_CENTERED | SHOW_BOTTOM));
        return;
    }
    tokenizer_t words;
    if (parameters && *parameters && words.tokenize_all(parameters, ' ') && words.token_count > 0 &&
        load_script_window(m, words.tokens[0], name, window_class, flags))
        return;
    msg_error(toggle ? "[ui] (t) %s:%s could not be created/found"
                     : "[ui] (s) %s:%s could not be created/found",
              name.c_str(), window_class.c_str());
}

} // namespace

// The lists hold links that may have gone null, and those print no line. The totals below count
// list entries, so they can exceed the number of lines. Self managed windows are only counted.
void process_t::dump_windows() const {
    msg_console("- name ---------- class -------- state - flags - handler name ");
    for (const link_ptr_t<window_u>& l : visible_windows)
        if (window_u* w = l.get())
            dump_line(w);
    for (const link_ptr_t<window_u>& l : hidden_windows)
        if (window_u* w = l.get())
            dump_line(w);
    msg_console(" ");
    msg_console("window list: %zu visible %zu hidden %zu self managed", visible_windows.size(),
                hidden_windows.size(), self_managed_windows.size());
    msg_console("kmt buffers: %d bytes", int32_t(kmt_buffer_bytes()));
    msg_console("bin buffers: %d bytes", int32_t(kmt_bin_buffer_bytes()));
}

// args[1] is the command with optional flags, args[2] the window's name with an optional class,
// and args[3] the parameters as one string. Errors are printed, and the result is CMD_DONE on
// every path.
int32_t ui_command(cmd_call_t* call) {
    const uint32_t argc = call->args.count();
    if (argc < 2) {
        msg_error("[ui] bad command arguments");
        return CMD_DONE;
    }
    const char* first = call->args[1].c_str();
    if (std::strcmp(first, "?") == 0) {
        for (const char* line : HELP)
            msg_info("%s", line);
        return CMD_DONE;
    }
    const std::vector<std::string> command = split_colons(first);
    // A first argument of nothing but colons leaves no pieces. After this check command[0][0]
    // exists, since split_colons keeps no empty piece.
    if (command.empty()) {
        msg_error("[ui] no command letter in the first argument");
        return CMD_DONE;
    }
    // Handled before the manager is fetched, because run_ui_level looks for it itself.
    if (command[0][0] == '!') {
        run_ui_level(command[0].substr(1));
        return CMD_DONE;
    }
    process_t* m = manager();
    if (!m)
        return CMD_DONE;
    // Only the first letter decides, so "s" and "show" do the same.
    const char letter = command[0][0];
    const uint32_t flags = command.size() > 1 ? parse_flags(command[1]) : 0;
    std::vector<std::string> target;
    if (argc > 2)
        target = split_colons(call->args[2].c_str());
    // A missing name or class becomes an empty string, while missing parameters stay null, which
    // the code using them checks for.
    const std::string name = target.size() > 0 ? target[0] : "";
    const std::string window_class = target.size() > 1 ? target[1] : "";
    const char* parameters = argc > 3 ? call->args[3].c_str() : nullptr;

    switch (letter) {
    case 's':
    case 't':
        show_or_toggle(m, letter == 't', name, window_class, flags, parameters);
        break;
    case 'h': {
        window_u* w = m->find_window(window_class.c_str(), name.c_str(), true);
        if (w)
            m->hide_window(w);
        else
            msg_error("[ui] (h) %s:%s was not found", name.c_str(), window_class.c_str());
        break;
    }
    case 'i':
        // An insert never replaces a window: if the name and class are already taken, nothing is
        // loaded.
        if (m->find_window(window_class.c_str(), name.c_str(), false))
            msg_error("[ui] (i) %s:%s already exists", name.c_str(), window_class.c_str());
        else if (parameters && *parameters)
            load_script_window(m, parameters, name, window_class, flags);
        break;
    case 'r': {
        window_u* w = m->find_window(window_class.c_str(), name.c_str(), false);
        if (!w) {
            msg_error("[ui] (r) %s:%s does not exist", name.c_str(), window_class.c_str());
        } else if (is_script_window(m, w)) {
            // The window is taken out of the manager while it is still alive. Erasing the entry
            // gives up its ownership, so w must not be used after that, and the loop ends at once
            // because the erase has shifted the list.
            m->remove_window(w);
            for (size_t i = 0; i < m->script_windows.size(); ++i)
                if (m->script_windows[i].get() == w) {
                    m->script_windows.erase(m->script_windows.begin() + ptrdiff_t(i));
                    break;
                }
        }
        break;
    }
    case 'c':
        // Only names starting with an exclamation mark are acted on here; they run the same
        // commands as "ui !name".
        if (!name.empty() && name[0] == '!')
            run_ui_level(name.substr(1));
        break;
    default:
        break;
    }
    return CMD_DONE;
}

void register_ui_command() {
    cmd_register(&ui_command_record, CMD_NOW);
}

// Must be given the same record that register_ui_command passed in.
void unregister_ui_command() {
    cmd_unregister(&ui_command_record);
}

} // namespace kelvo::ui
