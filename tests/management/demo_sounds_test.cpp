// Every sound file the game's code names ("/sound/....ogg") is made by the demo data: its
// description "<file>.ogg.desc" is in the data, so the HUD's focus tick, the loading prompt, the
// clock overlay and the debriefing's clicks, dunks and applause are heard.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace kelvo {
namespace {

TEST(DemoSoundsTest, EverySoundTheGameNamesIsInTheDemoData) {
    namespace fs = std::filesystem;
    std::set<std::string> named;
    for (const auto& entry : fs::recursive_directory_iterator(KELVO_SOURCE_TREE)) {
        // Headers name sounds too, as constants.
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (size_t at = source.find("\"/sound/"); at != std::string::npos;
             at = source.find("\"/sound/", at + 1)) {
            const std::string path = source.substr(at + 1, source.find('"', at + 1) - at - 1);
            // Names made with a number ("thunder%d.ogg") are the data's own concern.
            if (path.size() > 4 && path.compare(path.size() - 4, 4, ".ogg") == 0 &&
                path.find('%') == std::string::npos)
                named.insert(path);
        }
    }
    EXPECT_GE(named.size(), 5u);
    EXPECT_EQ(named.count("/sound/ui/applause_big.ogg"), 1u) << "named by a header";
    for (const std::string& path : named)
        EXPECT_TRUE(fs::exists(std::string(KELVO_DATA_SOURCE) + path + ".desc")) << path;
}

} // namespace
} // namespace kelvo
