// oggwrite <description> <file.ogg>: writes a generated Ogg Vorbis sound with libvorbisenc.
// The description holds one setting per line ("#" starts a comment):
//   kind noise|rumble|chop|chord|left_right|right_left
//                       noise: steady filtered hiss (rain); rumble: a low roll that swells and
//                       fades (thunder); chop: a rotor's beat, thumps of low noise 12 times a
//                       second (a whole number of them over the length), a loop whose end
//                       joins its start; chord: the chords below in turn (music), a loop whose
//                       end joins its start; left_right: a tone on the left channel for the
//                       first half, then on the right for the second (a stereo test);
//                       right_left: the same the other way round
//   channels C          1 (mono, the default) or 2 (stereo: the mono kinds play the same on
//                       both channels; left_right and right_left need it)
//   tone F              the pitch of left_right and right_left (Hz, 20 to 4000; 440)
//   chord F...          one chord of 1 to 8 notes (Hz, 20 to 4000); up to 16 chords, each held
//                       for an equal share of the length and blended into the next
//   seconds S           length (0.1 to 30)
//   rate R              sample rate (8000 to 48000)
//   seed N              the noise generator's start value
//   gain G              peak level (0 to 1)
// The same description always gives the same bytes.
#include "replace_file.h"
#include "vorbis_encode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kelvo;

constexpr double PI = 3.14159265358979323846;
constexpr size_t MAX_CHORDS = 16;
constexpr size_t MAX_NOTES = 8;

struct sound_desc_t {
    std::string kind = "noise";
    int channels = 1;
    double tone = 440.0;
    std::vector<std::vector<double>> chords;
    double seconds = 1.0;
    long rate = 22050;
    uint32_t seed = 1;
    double gain = 0.5;
};

bool read_chord(std::istringstream& words, std::vector<std::vector<double>>& chords) {
    std::vector<double> notes;
    double hz = 0.0;
    while (words >> hz) {
        if (!(hz >= 20.0 && hz <= 4000.0) || notes.size() == MAX_NOTES)
            return false;
        notes.push_back(hz);
    }
    if (!words.eof() || notes.empty() || chords.size() == MAX_CHORDS)
        return false;
    chords.push_back(notes);
    return true;
}

// The stereo test kinds: a tone on one side, then on the other.
bool is_side_test(const sound_desc_t& d) {
    return d.kind == "left_right" || d.kind == "right_left";
}

bool read_desc(const char* path, sound_desc_t& d) {
    std::ifstream in(path);
    if (!in) {
        fprintf(stderr, "oggwrite: cannot read %s\n", path);
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key))
            continue;
        bool ok = true;
        if (key == "kind")
            ok = bool(words >> d.kind) &&
                 (d.kind == "noise" || d.kind == "rumble" || d.kind == "chop" ||
                  d.kind == "chord" || d.kind == "left_right" || d.kind == "right_left");
        else if (key == "channels")
            ok = bool(words >> d.channels) && (d.channels == 1 || d.channels == 2);
        else if (key == "tone")
            ok = bool(words >> d.tone) && d.tone >= 20.0 && d.tone <= 4000.0;
        else if (key == "chord")
            ok = read_chord(words, d.chords);
        else if (key == "seconds")
            ok = bool(words >> d.seconds) && d.seconds >= 0.1 && d.seconds <= 30.0;
        else if (key == "rate")
            ok = bool(words >> d.rate) && d.rate >= 8000 && d.rate <= 48000;
        else if (key == "seed")
            ok = bool(words >> d.seed);
        else if (key == "gain")
            ok = bool(words >> d.gain) && d.gain >= 0.0 && d.gain <= 1.0;
        else
            ok = false;
        if (!ok) {
            fprintf(stderr, "oggwrite: %s:%d: bad line\n", path, number);
            return false;
        }
    }
    if ((d.kind == "chord") != !d.chords.empty()) {
        fprintf(stderr, "oggwrite: %s: chords belong to the kind chord, which needs one\n", path);
        return false;
    }
    if (is_side_test(d) && d.channels != 2) {
        fprintf(stderr, "oggwrite: %s: the kind %s needs channels 2\n", path, d.kind.c_str());
        return false;
    }
    return true;
}

// The weight of chord k of n at the share position p (0 <= p < n): 1 over its own share, 0
// beyond its neighbours', a raised-cosine blend of a fifth of a share across each boundary, so
// that the weights add up to 1 everywhere and wrap round from the last chord to the first. A
// single chord holds throughout.
double chord_weight(size_t k, size_t n, double p) {
    constexpr double HALF_BLEND = 0.1;
    if (n == 1)
        return 1.0;
    double d = std::fabs(p - (double(k) + 0.5));
    d = std::min(d, double(n) - d);
    if (d <= 0.5 - HALF_BLEND)
        return 1.0;
    if (d >= 0.5 + HALF_BLEND)
        return 0.0;
    return 0.5 + 0.5 * std::cos(PI * (d - (0.5 - HALF_BLEND)) / (2.0 * HALF_BLEND));
}

// The chords in turn. Every note is moved to a whole number of cycles over the length, and
// sounds with two soft overtones, so that the loop's end meets its start.
std::vector<float> make_chords(const sound_desc_t& d, long frames) {
    std::vector<float> out(size_t(frames), 0.0f);
    const size_t n = d.chords.size();
    const double length = double(frames) / double(d.rate);
    for (long i = 0; i < frames; ++i) {
        const double at = double(i) / double(frames); // 0 .. 1 through the loop
        const double p = at * double(n);
        double sample = 0.0;
        for (size_t k = 0; k < n; ++k) {
            const double w = chord_weight(k, n, p);
            if (w == 0.0)
                continue;
            double chord = 0.0;
            for (const double hz : d.chords[k]) {
                const double phase = 2.0 * PI * std::max(1.0, std::round(hz * length)) * at;
                chord +=
                    std::sin(phase) + 0.3 * std::sin(2.0 * phase) + 0.1 * std::sin(3.0 * phase);
            }
            sample += w * chord / (1.4 * double(d.chords[k].size()));
        }
        out[size_t(i)] = float(std::max(-1.0, std::min(1.0, sample * d.gain)));
    }
    return out;
}

// The beats a second of the rotor's chop.
constexpr double CHOP_RATE = 12.0;

// The samples: white noise from a small generator, low-passed; the rumble is low-passed harder
// and shaped by a swell and a fade; the chop is low-passed as hard and falls off sharply after
// each beat, with no fade at its ends; or the chords.
std::vector<float> make_samples(const sound_desc_t& d) {
    const long frames = long(d.seconds * double(d.rate));
    if (d.kind == "chord")
        return make_chords(d, frames);
    std::vector<float> out(size_t(frames), 0.0f);
    uint32_t x = d.seed;
    const bool low_kind = d.kind == "rumble" || d.kind == "chop";
    const double smoothing = low_kind ? 0.02 : 0.35;
    const double beats = std::max(1.0, std::round(CHOP_RATE * d.seconds));
    double low = 0.0, lower = 0.0;
    for (long i = 0; i < frames; ++i) {
        x = x * 1664525u + 1013904223u;
        const double white = double(x >> 8) / double(1u << 24) * 2.0 - 1.0;
        low += smoothing * (white - low);
        lower += smoothing * (low - lower);
        const double t = double(i) / double(frames);
        double envelope = 1.0;
        if (d.kind == "rumble") {
            envelope = std::min(1.0, t * 8.0) * std::pow(1.0 - t, 2.0) * 6.0;
        } else if (d.kind == "chop") {
            // Each beat rises over its first 3 % and falls off over the rest.
            const double p = t * beats - std::floor(t * beats);
            envelope = std::min(1.0, p / 0.03) * std::exp(-8.0 * p) * 1.5;
        } else {
            envelope = std::min(1.0, std::min(t, 1.0 - t) * 40.0);
        }
        const double sample = (low_kind ? lower * 4.0 : low) * envelope * d.gain;
        out[size_t(i)] = float(std::max(-1.0, std::min(1.0, sample)));
    }
    return out;
}

// The stereo test: the tone, with short fades at both ends, on the first side for the first
// half and on the other side for the second; the side not playing is silent.
std::vector<std::vector<float>> make_side_test(const sound_desc_t& d) {
    const long frames = long(d.seconds * double(d.rate));
    const long half = frames / 2;
    const size_t first = d.kind == "left_right" ? 0 : 1;
    std::vector<std::vector<float>> out(2, std::vector<float>(size_t(frames), 0.0f));
    for (long i = 0; i < frames; ++i) {
        const bool second_half = i >= half;
        const long start = second_half ? half : 0;
        const long length = second_half ? frames - half : half;
        const double t = double(i - start) / double(std::max(1L, length)); // 0 .. 1 in the half
        const double envelope = std::min(1.0, std::min(t, 1.0 - t) * 20.0);
        const double phase = 2.0 * PI * d.tone * double(i) / double(d.rate);
        const double sample = (std::sin(phase) + 0.3 * std::sin(2.0 * phase)) / 1.3;
        out[second_half ? 1 - first : first][size_t(i)] = float(sample * envelope * d.gain);
    }
    return out;
}

// Every channel's samples: the stereo test, or the mono samples on each channel.
std::vector<std::vector<float>> make_channels(const sound_desc_t& d) {
    if (is_side_test(d))
        return make_side_test(d);
    return std::vector<std::vector<float>>(size_t(d.channels), make_samples(d));
}

bool encode(const std::vector<std::vector<float>>& channels, long rate, const char* path) {
    std::string bytes;
    auto put_page = [&](const ogg_page& page) {
        bytes.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        bytes.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    };
    const bool encoded = vorbis_encode::encode(
        int(channels.size()), rate, 0.2f, 1, long(channels[0].size()),
        [&](float** buffer, long at, long n) {
            for (size_t c = 0; c < channels.size(); ++c)
                for (long i = 0; i < n; ++i)
                    buffer[c][i] = channels[c][size_t(at + i)];
        },
        put_page);
    if (!encoded) {
        fprintf(stderr, "oggwrite: the encoder refuses rate %ld\n", rate);
        return false;
    }
    std::string error;
    if (!tools::replace_file(path, bytes, error)) {
        fprintf(stderr, "oggwrite: writing %s failed\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: oggwrite <description> <file.ogg>\n");
        return 2;
    }
    sound_desc_t desc;
    if (!read_desc(argv[1], desc))
        return 1;
    return encode(make_channels(desc), desc.rate, argv[2]) ? 0 : 1;
}
