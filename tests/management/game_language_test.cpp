// The language's texts: tokens answered from "/script/<code>/local.def", the "g_lang" change
// while a game runs, the start-up choice with "-lang", the module installing the lookup, and the
// demo texts translating every token of the game.
#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "kernel/module/app_modules.h"
#include "kernel/resource_test_fixture.h"
#include "kernel/startup/cmdline.h"
#include "management/game_language.h"
#include "management/game_local.h"
#include "ui/markup/kmt.h"
#include "ui/markup/localize.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo {
namespace {

class GameLanguageTest : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        game_init(0);
        write_file("/script/en_us/local.def",
                   "def translate {\n game_name: \"Ombila\"\n Ui_Or_Word: \"or\"\n"
                   " nested: \"@@ui_or_word@@!\"\n empty: \"\"\n}\n");
        write_file("/script/de/local.def", "def translate { ui_or_word: \"oder\" }\n");
        write_file("/script/xx/local.def", "def translate { ui_or_word: \"oder\" \n");
    }
    void TearDown() override {
        release_texts();
        cmdline_set(0, nullptr);
        game_init(1);
        resource_fixture::TearDown();
    }
    static std::string lang() { return cvar_find("g_lang")->get_string(); }
};

TEST_F(GameLanguageTest, TokensAreAnsweredFromTheLanguagesTexts) {
    EXPECT_STREQ(lookup_text("game_name"), "game_name"); // no texts yet
    ASSERT_TRUE(load_texts("en_us"));
    EXPECT_TRUE(texts_loaded());
    const std::pair<const char*, const char*> cases[] = {
        {"game_name", "Ombila"},
        {"GAME_NAME", "Ombila"},
        {"ui_or_word", "or"},
        {"nested", "@@ui_or_word@@!"},
        {"empty", "empty"},
        {"missing", "missing"},
        {"", ""},
    };
    for (const auto& [token, text] : cases)
        EXPECT_STREQ(lookup_text(token), text) << token;

    // Another language replaces the texts; one without a file, with a broken file or with a code
    // that is not a plain name leaves none.
    ASSERT_TRUE(load_texts("de"));
    EXPECT_STREQ(lookup_text("ui_or_word"), "oder");
    EXPECT_STREQ(lookup_text("game_name"), "game_name");
    for (const char* code : {"fr", "xx", "../de", "de/..", "", "a b"}) {
        SCOPED_TRACE(code);
        captured_messages_t messages;
        ASSERT_TRUE(load_texts("de"));
        EXPECT_FALSE(load_texts(code));
        EXPECT_FALSE(texts_loaded());
        EXPECT_STREQ(lookup_text("ui_or_word"), "ui_or_word");
    }
    release_texts();
    release_texts(); // nothing held: nothing
    mm_flush_unused(nullptr);
    EXPECT_EQ(item_count(), 0u); // the texts' item went with its last reference
}

// While a game runs, a new "g_lang" loads its texts and asks the UI to rebuild its texts on the
// game's queue; before, the change is only stored.
TEST_F(GameLanguageTest, ChangingTheLanguageReloadsTheTextsAndRecachesTheUi) {
    ASSERT_TRUE(cvar_find("g_lang")->set("de"));
    EXPECT_FALSE(texts_loaded());

    game_proc_t game;
    ASSERT_TRUE(cmd_queue_register(&game.command_queue, GAME_QUEUE_ID));
    ASSERT_TRUE(cvar_find("g_lang")->set("en_us"));
    EXPECT_EQ(lang(), "en_us");
    EXPECT_STREQ(lookup_text("ui_or_word"), "or");
    captured_messages_t messages;
    cmd_queue_pump(GAME_QUEUE_ID);
    EXPECT_TRUE(messages.has("g_ui_recache", MSG_INFO));
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});

    cmd_queue_pump(GAME_QUEUE_ID);

    // A language without texts is refused: the English texts stand in, "g_lang" holds "en_us"
    // and the UI rebuilds its texts; one warning names the language, and only a broken file
    // ("xx") has an error of its own.
    for (const char* code : {"fr", "xx", "../de", ""}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(cvar_find("g_lang")->set("de"));
        cmd_queue_pump(GAME_QUEUE_ID);
        captured_messages_t refused;
        EXPECT_FALSE(cvar_find("g_lang")->set(code));
        EXPECT_EQ(lang(), "en_us");
        EXPECT_STREQ(lookup_text("ui_or_word"), "or");
        EXPECT_EQ(refused.texts(MSG_WARNING),
                  std::vector<std::string>{"[game] The language '" + std::string(code) +
                                           "' has no texts; 'en_us' is used instead."});
        EXPECT_EQ(refused.texts(MSG_ERROR).empty(), std::string(code) != "xx");
        cmd_queue_pump(GAME_QUEUE_ID);
        EXPECT_EQ(refused.count("g_ui_recache", MSG_INFO), 1u);
    }
}

struct language_case_t {
    std::vector<const char*> args;
    const char* stored; // "g_lang" before the start
    const char* chosen;
    bool fell_back; // the chosen language has no texts: "en_us" stands in with a warning
};

TEST_F(GameLanguageTest, StartUpTakesTheLanguageFromLangOrMapsEnAndFallsBackToEnglish) {
    const language_case_t cases[] = {
        {{"ombila", "-lang", "de"}, "en_us", "de", false},
        {{"ombila", "-lang", "en"}, "en_us", "en_us", true},
        {{"ombila", "-lang"}, "en", "en_us", false},
        {{"ombila", "-lang"}, "de", "de", false},
        {{"ombila", "-lang", "-log", "x"}, "fr", "en_us", true},
        {{"ombila", "-lang", "-log", "x"}, "en", "en_us", false},
        {{"ombila"}, "en", "en_us", false},
        {{"ombila"}, "En", "en_us", true},
        {{"ombila"}, "xx", "en_us", true}, // a broken file
    };
    for (const language_case_t& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " " + std::to_string(c.args.size()));
        ASSERT_TRUE(cvar_find("g_lang")->set(c.stored));
        cmdline_set(int32_t(c.args.size()), c.args.data());
        captured_messages_t messages;
        game_choose_language();
        EXPECT_EQ(lang(), c.chosen);
        EXPECT_TRUE(texts_loaded());
        EXPECT_EQ(messages.texts(MSG_WARNING).size(), c.fell_back ? 1u : 0u);
        // The second load, once the UI has started, keeps the choice without a word.
        game_reload_texts();
        EXPECT_EQ(lang(), c.chosen);
        EXPECT_EQ(messages.texts(MSG_WARNING).size(), c.fell_back ? 1u : 0u);
    }
    EXPECT_STREQ(lookup_text("ui_or_word"), "or");
    // The configuration keeps the fallback.
    ASSERT_TRUE(cvars_save("/home/config.cfg"));
    EXPECT_NE(read_file("/home/config.cfg").find("uset g_lang \"en_us\""), std::string::npos);
}

// The module's guard installs the lookup for the UI's localisation and switches localised markup
// on; its first stop stage releases the texts and switches it off; the module's language start
// loads the "en_us" texts.
class GameLanguageModuleTest : public resource_fixture {};

TEST_F(GameLanguageModuleTest, TheModuleInstallsTheLookup) {
    write_file("/script/en_us/local.def",
               "def translate { game_name: \"Ombila\" nested: \"@@ui_or_word@@!\" "
               "ui_or_word: \"or\" }\n");
    ASSERT_TRUE(game_get_dl_ops()->load(0, nullptr));
    ASSERT_TRUE(game_get_dl_ops()->start(0, 0, 1, 0));
    EXPECT_STREQ(localize("@@game_name@@ @@nested@@ @@missing@@"), "Ombila or! missing");
    EXPECT_TRUE(kmt_localized());
    vprocess_stop_all();
    vprocess_tick();
    EXPECT_FALSE(texts_loaded());
    EXPECT_FALSE(kmt_localized());
    vprocess_run();
    EXPECT_TRUE(game_get_dl_ops()->unload(0, 0));
}

// Every token the game's code and its UI scripts write, the loading screen's hints and the
// demo map's stop names, is translated in the demo's English texts.
TEST_F(GameLanguageTest, TheDemoTextsTranslateEveryTokenOfTheGame) {
    namespace fs = std::filesystem;
    const auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    };
    const fs::path data = KELVO_DATA_SOURCE;
    write_file("/script/en_us/local.def", read(data / "script" / "en_us" / "local.def"));
    ASSERT_TRUE(load_texts("en_us"));

    // "@@name@@" in the lines of the sources and UI scripts that are not comments.
    std::set<std::string> tokens;
    std::vector<fs::path> files;
    for (const fs::path& root : {fs::path(KELVO_SOURCE_TREE), data / "ui"})
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file() &&
                (entry.path().extension() == ".cpp" || entry.path().extension() == ".h" ||
                 entry.path().extension() == ".sii"))
                files.push_back(entry.path());
    for (const fs::path& file : files) {
        std::istringstream lines(read(file));
        for (std::string line; std::getline(lines, line);) {
            if (line.find_first_not_of(" ") != std::string::npos &&
                line.compare(line.find_first_not_of(" "), 2, "//") == 0)
                continue;
            for (size_t at = line.find("@@"); at != std::string::npos;) {
                const size_t end = line.find("@@", at + 2);
                if (end == std::string::npos)
                    break;
                const std::string name = line.substr(at + 2, end - at - 2);
                const bool plain =
                    !name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                            "0123456789_") == std::string::npos;
                if (plain)
                    tokens.insert(name);
                at = line.find("@@", plain ? end + 2 : end);
            }
        }
    }
    EXPECT_GT(tokens.size(), 80u);
    // The loading screen's sixteen hints ("ui_hint%u") and the stops' names ("ui_bus_stop" and
    // the uid: the demo map's stops are 1 to 3).
    for (int i = 0; i < 16; ++i)
        tokens.insert("ui_hint" + std::to_string(i));
    for (int uid = 1; uid <= 3; ++uid)
        tokens.insert("ui_bus_stop" + std::to_string(uid));
    for (const std::string& name : tokens)
        EXPECT_STRNE(lookup_text(name.c_str()), name.c_str()) << "no text for " << name;
}

} // namespace
} // namespace kelvo
