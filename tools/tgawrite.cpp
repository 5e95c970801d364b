// tgawrite: writes an uncompressed true-colour or grey ".tga" image from a text description.
//
//   tgawrite <description> <output.tga>
//
// The description holds whitespace-separated words; "#" starts a comment to the end of the line.
// The first three words are the width, the height and the channels (1, 3 or 4), then come
// width * height pixels as hex GG (1 channel: grey), RRGGBB (3 channels) or RRGGBBAA (4
// channels), the top row first.
// The image is written bottom row first (origin at the lower left), without id, colour map or
// footer, 4-channel images with 8 alpha bits.
//
// Exit code 0 on success, 1 on a usage error or a description it cannot read, 2 when a file
// cannot be read or written.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The words of text, comments dropped.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream in(line);
        std::string word;
        while (in >> word)
            words.push_back(word);
    }
    return words;
}

bool parse_number(const std::string& word, long low, long high, long& out) {
    char* end = nullptr;
    out = strtol(word.c_str(), &end, 10);
    return !word.empty() && *end == 0 && out >= low && out <= high;
}

// The bytes of a pixel word of channels * 2 hex digits, in the order written.
bool parse_pixel(const std::string& word, long channels, unsigned char* bytes) {
    if (word.size() != size_t(channels) * 2)
        return false;
    for (long i = 0; i < channels; ++i) {
        const std::string digits = word.substr(size_t(i) * 2, 2);
        if (!isxdigit((unsigned char)digits[0]) || !isxdigit((unsigned char)digits[1]))
            return false;
        bytes[i] = (unsigned char)strtol(digits.c_str(), nullptr, 16);
    }
    return true;
}

// The file's bytes, or an empty string with error set.
std::string write_tga(const std::vector<std::string>& words, std::string& error) {
    long width = 0, height = 0, channels = 0;
    if (words.size() < 3 || !parse_number(words[0], 1, 65535, width) ||
        !parse_number(words[1], 1, 65535, height) || !parse_number(words[2], 1, 4, channels) ||
        channels == 2) {
        error = "expected \"width height channels\" (1-65535, 1-65535, 1, 3 or 4)";
        return {};
    }
    const size_t pixels = size_t(width) * size_t(height);
    if (words.size() - 3 != pixels) {
        error = "expected " + std::to_string(pixels) + " pixels, found " +
                std::to_string(words.size() - 3);
        return {};
    }
    std::string out(18, '\0');
    out[2] = channels == 1 ? 3 : 2; // uncompressed grey or true colour
    out[12] = char(width & 0xFF);
    out[13] = char(width >> 8);
    out[14] = char(height & 0xFF);
    out[15] = char(height >> 8);
    out[16] = char(channels * 8);
    out[17] = char(channels == 4 ? 8 : 0);
    for (long row = height - 1; row >= 0; --row) {
        for (long column = 0; column < width; ++column) {
            const std::string& word = words[3 + size_t(row) * size_t(width) + size_t(column)];
            unsigned char rgba[4];
            if (!parse_pixel(word, channels, rgba)) {
                error = "bad pixel \"" + word + "\"";
                return {};
            }
            if (channels == 1) {
                out += char(rgba[0]);
                continue;
            }
            out += char(rgba[2]);
            out += char(rgba[1]);
            out += char(rgba[0]);
            if (channels == 4)
                out += char(rgba[3]);
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: tgawrite <description> <output.tga>\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "tgawrite: cannot read %s\n", argv[1]);
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    const std::string bytes = write_tga(words_of(text.str()), error);
    if (bytes.empty()) {
        fprintf(stderr, "tgawrite: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        fprintf(stderr, "tgawrite: cannot write %s\n", argv[2]);
        return 2;
    }
    return 0;
}
