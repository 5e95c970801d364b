// The bug report window's handler in a window with its four views, over a home folder mounted at
// "/home" as the game mounts it and a real game process's pause counters: the report's line,
// the events that send, cancel and close, the pause and pointer tied to showing and hiding, and
// a "bugs.txt" that is a link, a folder or cannot be written, which never loses the old reports
// nor writes outside the folder.
#include "kernel/cmd/cmd.h"
#include "management/game_proc.h"
#include "screens/bug_report.h"
#include "support/failing_device.h"
#include "support/temp_folder.h"
#include "ui/console/ui_inputline.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_widgets.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// 5 March 2010, 14:07:31.
bool bug_report_test_clock(std::tm* out) {
    *out = std::tm{};
    out->tm_year = 110;
    out->tm_mon = 2;
    out->tm_mday = 5;
    out->tm_hour = 14;
    out->tm_min = 7;
    out->tm_sec = 31;
    return true;
}

constexpr const char* BUG_REPORT_STAMP = " ; [05/03/2010  14:07] ;1;2.5;-3\r\n";

class bug_report_test : public ui_handler_fixture<bug_report_hdl_u> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_handler_fixture::SetUp());
        ASSERT_FALSE(home_folder.path().empty());
        home = ufs_mount(false, home_folder.path().c_str(), FS_TYPE_HOST_DIR, "/home", 650);
        ASSERT_NE(home, nullptr);
        bug_report_set_clock(&bug_report_test_clock);
        write_file("/pointer.sii", window_script("", "", 16, 16));
        ASSERT_TRUE(ui::manager()->p_insert("/pointer.sii", 1));
        std::string children, units;
        const auto add = [&](const char* type, uint32_t id) {
            const std::string name = ".w.v" + std::to_string(id);
            children += " my_children[]: " + name + "\n";
            units += std::string(type) + " : " + name + " {\n id: " + std::to_string(id) +
                     "\n coords_r: 60\n coords_t: 30\n my_parent: .w\n}\n";
        };
        add("ui::text", BUG_REPORT_POSITION);
        add("ui::inputline", BUG_REPORT_NOTE);
        add("ui::button", BUG_REPORT_CANCEL);
        add("ui::button", BUG_REPORT_SEND);
        write_file("/w.sii", window_script(" window_handler: .w.h\n" + children,
                                           "bug_report_hdl : .w.h {\n}\n" + units, 480, 160));
        w = load("/w.sii", BUG_REPORT_WINDOW, BUG_REPORT_CLASS, 1);
        ASSERT_NE(w, nullptr);
        h = ui::unit_as<bug_report_hdl_u>(w->handler());
        ASSERT_NE(h, nullptr);
        h->position = {1.0f, 2.5f, -3.0f};
        note = ui::unit_as<ui::inputline_u>(w->find_view(BUG_REPORT_NOTE, true));
        ASSERT_NE(note, nullptr);
    }
    void TearDown() override {
        bug_report_set_clock(nullptr);
        if (home) {
            ufs_get_device()->unmount(home);
            delete home;
        }
        ui_handler_fixture::TearDown();
    }

    void open() {
        ui::manager()->show_window(w, 0);
        ASSERT_TRUE(w->is_visible());
    }
    // The note typed, then sent with Enter in the note line.
    void send(const char* text) {
        open();
        note->set_text(text, false);
        EXPECT_TRUE(h->on_event(note, ui::NOTIFY_LINE_ENTERED, nullptr));
        EXPECT_FALSE(w->is_visible());
    }
    fs::path bugs() const { return home_folder.path() / "bugs.txt"; }
    std::vector<uint32_t> counters() const {
        return {game.pause[GAME_PAUSE_PAGING], game.pause[GAME_PAUSE_UPDATE],
                game.pause[GAME_PAUSE_FRAME]};
    }
    std::vector<std::string> errors() const { return messages.texts(MSG_ERROR); }

    game_proc_t game;
    temp_folder_t home_folder{"bug_report_home_"};
    fs_device_t* home = nullptr;
    ui::window_u* w = nullptr;
    bug_report_hdl_u* h = nullptr;
    ui::inputline_u* note = nullptr;
};

// Each report is one line in the order sent: the note, the date and time with two blanks in
// the brackets, the position; an empty note leaves a blank before " ; ["; control characters
// of a pasted note are blanks, and a "%" in it is no format. The file is created when missing.
TEST_F(bug_report_test, each_report_appends_one_line) {
    send("Doors stuck");
    EXPECT_EQ(read_host_file(bugs()), std::string(" Doors stuck") + BUG_REPORT_STAMP);
    send("");
    send("line\r\nbreak\t%s %n\x7f");
    EXPECT_EQ(read_host_file(bugs()), std::string(" Doors stuck") + BUG_REPORT_STAMP + " " +
                                          BUG_REPORT_STAMP + " line  break %s %n " +
                                          BUG_REPORT_STAMP);
    EXPECT_TRUE(errors().empty());
    EXPECT_FALSE(fs::exists(home_folder.path() / "bugs.txt.tmp"));
}

// A clock that cannot tell the time leaves the brackets empty.
TEST_F(bug_report_test, an_unknown_time_leaves_the_brackets_empty) {
    bug_report_set_clock([](std::tm*) { return false; });
    send("x");
    EXPECT_EQ(read_host_file(bugs()), " x ; [] ;1;2.5;-3\r\n");
}

// Which events close the window, and which of them write a report.
TEST_F(bug_report_test, events_that_send_cancel_and_close) {
    struct event_case_t {
        uint32_t source; // 0: the window itself
        uint32_t code;
        uint16_t key; // the key of a key notification
        bool handled, writes;
    };
    const event_case_t cases[] = {
        {BUG_REPORT_SEND, ui::NOTIFY_CHANGED, 0, true, true},
        {BUG_REPORT_NOTE, ui::NOTIFY_LINE_ENTERED, 0, true, true},
        {BUG_REPORT_CANCEL, ui::NOTIFY_CHANGED, 0, true, false},
        {0, ui::NOTIFY_KEY_UP, 1, true, false},
        // Escape released in the note line reaches the window afterwards; only that closes.
        {BUG_REPORT_NOTE, ui::NOTIFY_KEY_UP, 1, false, false},
        {0, ui::NOTIFY_KEY_DOWN, 1, false, false},
        {0, ui::NOTIFY_KEY_UP, 28, false, false},
        {0, ui::NOTIFY_CHANGED, 0, false, false},
        {BUG_REPORT_POSITION, ui::NOTIFY_CHANGED, 0, false, false},
        {BUG_REPORT_SEND, ui::NOTIFY_SELECTED, 0, false, false},
    };
    for (const event_case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " " + std::to_string(c.code));
        fs::remove(bugs());
        open();
        note->set_text("note", false);
        ui::view_u* source = c.source ? w->find_view(c.source, true) : w;
        const ui::event_t key = key_event(c.key, c.code == ui::NOTIFY_KEY_DOWN);
        const void* data = c.key ? &key.key : nullptr;
        EXPECT_EQ(h->on_event(source, c.code, data), c.handled);
        EXPECT_EQ(w->is_visible(), !c.handled);
        EXPECT_EQ(fs::exists(bugs()), c.writes);
        ui::manager()->hide_window(w);
        EXPECT_EQ(counters(), (std::vector<uint32_t>{0, 0, 0}));
    }
}

// Showing pauses the game, shows pointer 1, fills the position line and gives an emptied note
// the focus; hiding undoes the pause and the pointer, and an unbalanced hide keeps the counters
// at 0 instead of wrapping them into a pause without end.
TEST_F(bug_report_test, showing_and_hiding_balance_the_pause) {
    game.pause[GAME_PAUSE_UPDATE] = 2;
    note->set_text("left over", false);
    auto* line = ui::unit_as<ui::text_u>(w->find_view(BUG_REPORT_POSITION, true));
    ASSERT_NE(line, nullptr);
    line->built = 1; // laid out with an earlier position
    open();
    EXPECT_EQ(counters(), (std::vector<uint32_t>{1, 3, 1}));
    EXPECT_EQ(ui::manager()->current_pointer, 1);
    EXPECT_STREQ(line->text.c_str(), "Position : < 1 2.5 -3 >");
    EXPECT_EQ(line->built, 0) << "the new position is laid out again";
    EXPECT_STREQ(note->get_text(), "");
    EXPECT_EQ(note->selected, 1);
    ui::manager()->hide_window(w);
    EXPECT_EQ(counters(), (std::vector<uint32_t>{0, 2, 0}));
    EXPECT_EQ(ui::manager()->current_pointer, -1);
    h->on_hide();
    h->on_hide();
    EXPECT_EQ(counters(), (std::vector<uint32_t>{0, 0, 0}));
}

// A drive left with the window open (by "exit" at the console) destroys it shown: the pause
// ends with it, so the next drive does not start paused.
TEST_F(bug_report_test, destroying_the_shown_window_ends_the_pause) {
    open();
    EXPECT_EQ(counters(), (std::vector<uint32_t>{1, 1, 1}));
    windows.clear();
    unit_flush_deferred_destroy();
    EXPECT_EQ(counters(), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(ui::manager()->current_pointer, -1);
}

// Whatever stands at "bugs.txt" that is not a regular file is refused and left as it was,
// nothing is written through a link, and the game resumes.
TEST_F(bug_report_test, a_link_or_folder_at_the_file_is_refused) {
    const fs::path outside = folder / "outside.txt";
    struct standing_case_t {
        const char* what;
        int kind; // 0 a link to outside.txt, 1 a folder
        bool target_exists;
    };
    const standing_case_t cases[] = {
        {"a link to a file outside", 0, true},
        {"a link to a missing file outside", 0, false},
        {"a folder", 1, false},
    };
    for (const standing_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(bugs());
        fs::remove(outside);
        messages.lines.clear();
        if (c.target_exists)
            write_host_file(outside, "secret\n");
        if (c.kind == 0)
            fs::create_symlink(outside, bugs());
        else
            fs::create_directories(bugs() / "inside");
        send("note");
        EXPECT_EQ(errors(),
                  std::vector<std::string>{"BUGREPORT: cannot open '/home/bugs.txt' file"});
        EXPECT_EQ(counters(), (std::vector<uint32_t>{0, 0, 0}));
        EXPECT_EQ(ui::manager()->current_pointer, -1);
        if (c.kind == 0) {
            EXPECT_TRUE(fs::is_symlink(bugs()));
            EXPECT_EQ(fs::exists(outside), c.target_exists);
            if (c.target_exists) {
                EXPECT_EQ(read_host_file(outside), "secret\n");
            }
        } else {
            EXPECT_TRUE(fs::is_directory(bugs() / "inside"));
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(home_folder.path() / "bugs.txt.tmp")));
    }
}

// A write that fails part way keeps the old reports whole.
TEST_F(bug_report_test, a_failed_write_keeps_the_old_file) {
    const std::string old_reports = " old ; [01/01/2010  09:00] ;0;0;0\r\n";
    write_host_file(bugs(), old_reports);
    failing_device_t failing(
        fs_create_device(FS_TYPE_HOST_DIR, home_folder.path().string().c_str(), false));
    ASSERT_TRUE(ufs_get_device()->mount(&failing, "/home", 700));
    send("lost");
    ufs_get_device()->unmount(&failing);
    EXPECT_TRUE(messages.has("BUGREPORT: cannot open '/home/bugs.txt' file", MSG_ERROR));
    EXPECT_EQ(read_host_file(bugs()), old_reports);
    EXPECT_FALSE(fs::exists(home_folder.path() / "bugs.txt.tmp"));
    EXPECT_EQ(counters(), (std::vector<uint32_t>{0, 0, 0}));

    // Old reports larger than one copy block come through whole, the new line after them.
    std::string many;
    while (many.size() < 10000)
        many += old_reports;
    write_host_file(bugs(), many);
    send("kept");
    EXPECT_EQ(read_host_file(bugs()), many + " kept" + BUG_REPORT_STAMP);
}

// "g_bug_report" shows the window while one exists (in a drive) and is silent without one (in
// the menus).
TEST_F(bug_report_test, the_command_shows_the_window_only_where_one_exists) {
    cmd_register(bug_report_command(), CMD_NOW);
    EXPECT_EQ(run("g_bug_report"), CMD_DONE);
    EXPECT_TRUE(w->is_visible());
    EXPECT_EQ(counters(), (std::vector<uint32_t>{1, 1, 1}));
    EXPECT_EQ(run("g_bug_report"), CMD_DONE);
    EXPECT_EQ(counters(), (std::vector<uint32_t>{1, 1, 1})) << "shown once";
    ui::manager()->hide_window(w);
    windows.clear();
    unit_flush_deferred_destroy();
    messages.lines.clear();
    EXPECT_EQ(run("g_bug_report"), CMD_DONE);
    for (const captured_messages_t::line_t& line : messages.lines)
        EXPECT_EQ(line.text, "g_bug_report") << "only the console's echo of the line";
    EXPECT_EQ(counters(), (std::vector<uint32_t>{0, 0, 0}));
    cmd_unregister(bug_report_command());
}

} // namespace
} // namespace kelvo
