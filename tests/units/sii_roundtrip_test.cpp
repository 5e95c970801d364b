/*
 * Builds random trees of test_values units, writes each as SII text, loads that text and checks
 * that the loaded tree holds the same bits. A seeded value source drives the run: make_tree
 * creates the units and their owner slots, randomise fills their plain values, and links are set
 * once all units exist. A fingerprint turns a tree into text that depends on neither addresses nor
 * the names of nameless units. The test takes one fingerprint before saving and one after loading,
 * destroying the first tree in between, so the comparison works on text alone.
 */
#include "sii_test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Random values for every attribute of test_values, within the attribute domains, with the
// values that are hard to write: NaNs (quiet and signalling, with payloads), infinities, -0,
// denormals, whole numbers "%g" cannot hold, nil, empty and escaped strings.
class value_source_t {
  public:
    // The seed fixes the sequence of draws, so a failing tree can be built again from its seed.
    // Adding, removing or moving a draw changes the values that follow it.
    explicit value_source_t(uint32_t seed) : rng(seed) {}

    // Gives 0 to n - 1; n must not be zero, as it is the divisor.
    uint32_t below(uint32_t n) { return uint32_t(rng() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }

    // About 40% of results come from the table, 18% (30% of the remaining 60%) are whole numbers
    // from -8000000 to 8000000, and 42% are random bit patterns. Those whole numbers are below
    // 2^24 in size, so float holds them exactly, while "%g" with its six digits would turn 1234567
    // into 1.23457e+06.
    float any_float() {
        static const uint32_t special[] = {0x7fc00000, 0x7fa12345, 0xffc00001, 0x7f800000,
                                           0xff800000, 0x80000000, 0x00000000, 0x00000001,
                                           0x807fffff, 0x7f7fffff, 0x00800000, 0x4996b438,
                                           0x4af42402, 0x3f800000, 0xcaf42400};
        uint32_t bits;
        if (chance(40)) {
            bits = special[below(std::size(special))];
        } else if (chance(30)) {
            return float(int32_t(below(16000001)) - 8000000);
        } else {
            // Draws again while all exponent bits are set, so infinities and NaNs come from the
            // table alone.
            do {
                bits = uint32_t(rng());
            } while ((bits & 0x7f800000) == 0x7f800000);
        }
        float value;
        // Copies the bits rather than converting the number, which is how a NaN payload or the
        // sign of zero gets into the float.
        memcpy(&value, &bits, 4);
        return value;
    }
    // A value the float domains [min, max] accept (NaN passes every range).
    float ranged_float(float min, float max) {
        switch (below(6)) {
        case 0:
            return std::nanf("");
        case 1:
            return min;
        case 2:
            return max;
        // -0 compares equal to 0, so a range that starts at 0 accepts it. With min at -1 this case
        // just repeats min.
        case 3:
            return min == 0.0f ? -0.0f : min;
        case 4:
            return min == 0.0f ? FLT_TRUE_MIN : max;
        default:
            // The fraction is at most 1000002/1000003, so the result stays below max.
            return min + (max - min) * float(rng() % 1000003) / 1000003.0f;
        }
    }
    // At most 16 bytes from 1 to 255, often the ones that need escapes.
    std::string text() {
        // The draw uses sizeof hard - 1 to leave out the terminating zero. With 1 + below(255) for
        // the other bytes, no zero byte gets into the text, so passing it on through c_str() does
        // not cut it short.
        static const char hard[] = "\"\\\n\r\t \x7f\xe9._";
        std::string out(below(17), 'a');
        for (char& c : out) {
            c = chance(50) ? hard[below(sizeof hard - 1)] : char(1 + below(255));
        }
        return out;
    }
    // Gives 0 to 12 characters, so the empty token is among the results.
    std::string token() {
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
        std::string out(below(13), 'a');
        for (char& c : out) {
            c = alphabet[below(sizeof alphabet - 1)];
        }
        return out;
    }
    vec3_t axis() {
        vec3_t n{0.0f, 0.0f, 0.0f};
        (&n.x)[below(3)] = chance(50) ? 1.0f : -1.0f;
        return n;
    }
    uint64_t bits64() { return uint64_t(rng()) << 32 | rng(); }

    // Public because randomise also draws full 32-bit values from it directly.
    std::mt19937 rng;
};

// Adds 0 to 3 elements, calling make once for each so that they differ. The array is not cleared
// first; the units filled here are newly created.
template <typename T, typename F>
void fill(array_dyn_t<T>& array, value_source_t& v, F make) {
    const uint32_t n = v.below(4);
    for (uint32_t i = 0; i < n; ++i) {
        array.prepend_copy(array.count(), make());
    }
}

// Sets the plain values and their arrays. The owner and link attributes are left to make_tree,
// because they need other units to exist.
void randomise(test_values_u* u, value_source_t& v) {
    u->string_value = v.text().c_str();
    fill(u->string_array, v, [&] { return string_heap_t(v.text().c_str()); });
    token_from_string(v.token().c_str(), u->token_value);
    fill(u->token_array, v, [&] {
        token_t t;
        token_from_string(v.token().c_str(), t);
        return t;
    });
    u->float_value = v.ranged_float(-1.0f, 1.0f);
    fill(u->float_array, v, [&] { return v.ranged_float(-1.0f, 1.0f); });
    // The upper limit grows with the component, from 1 for the first to 4 for the fourth, so these
    // limits have to agree with the domains of the attributes. The braced lists draw their
    // components from left to right.
    auto f2 = [&] { return vec2_t{v.ranged_float(0, 1), v.ranged_float(0, 2)}; };
    auto f3 = [&] {
        return vec3_t{v.ranged_float(0, 1), v.ranged_float(0, 2), v.ranged_float(0, 3)};
    };
    auto f4 = [&] {
        return vec4_t{v.ranged_float(0, 1), v.ranged_float(0, 2), v.ranged_float(0, 3),
                      v.ranged_float(0, 4)};
    };
    auto v3 = [&] { return vec3_t{v.any_float(), v.any_float(), v.any_float()}; };
    auto quat = [&] { return quat_t{v.any_float(), v.any_float(), v.any_float(), v.any_float()}; };
    auto matrix = [&] {
        mat4_t m;
        for (float& x : m.m) {
            x = v.any_float();
        }
        return m;
    };
    // Planes are normalised when read: a unit normal keeps every bit of d.
    auto plane = [&] {
        float d = v.any_float();
        // Only NaN differs from itself. It is replaced because arithmetic on a NaN need not keep
        // its payload, so normalising could change the bits.
        if (d != d) {
            d = 0.5f;
        }
        return plane_t{v.axis(), d};
    };
    u->float2_value = f2();
    fill(u->float2_array, v, f2);
    u->float3_value = f3();
    fill(u->float3_array, v, f3);
    u->float4_value = f4();
    fill(u->float4_array, v, f4);
    u->float4x4_value = matrix();
    fill(u->float4x4_array, v, matrix);
    u->quaternion_value = quat();
    fill(u->quaternion_array, v, quat);
    auto placement = [&] { return placement_t{v3(), quat()}; };
    auto placement_scale = [&] { return placement_scale_t{v3(), v.any_float(), quat()}; };
    auto placement_nonuniform = [&] { return placement_nonuniform_t{v3(), v3(), quat()}; };
    u->placement_value = placement();
    fill(u->placement_array, v, placement);
    u->placement_scale_value = placement_scale();
    fill(u->placement_scale_array, v, placement_scale);
    u->placement_nonuniform_value = placement_nonuniform();
    fill(u->placement_nonuniform_array, v, placement_nonuniform);
    u->plane_value = plane();
    fill(u->plane_array, v, plane);
    auto sphere = [&] { return sphere_t{v3(), v.any_float()}; };
    auto box = [&] { return aabox_t{v3(), v3()}; };
    u->sphere_value = sphere();
    fill(u->sphere_array, v, sphere);
    u->aabox_value = box();
    fill(u->aabox_array, v, box);

    auto small = [&] { return int32_t(v.below(11)); };
    // below gives 0 to 0xFFFFFFFD here, so adding 1 gives 1 to 0xFFFFFFFE: zero does not occur,
    // and the value with all bits set comes from the 30% branch.
    auto positive = [&] { return v.chance(30) ? 0xFFFFFFFFu : 1 + v.below(0xFFFFFFFE); };
    auto any32 = [&] { return v.chance(30) ? 0xFFFFFFFFu : uint32_t(v.rng()); };
    // The remainder is 0 to 2^41 - 1, so subtracting 2^40 gives -2^40 to 2^40 - 1. The unsigned
    // version below adds 1 to its divisor and so includes 2^40 itself.
    auto s64 = [&] { return int64_t(v.bits64() % (uint64_t(1) << 41)) - (int64_t(1) << 40); };
    auto u64 = [&] { return v.bits64() % ((uint64_t(1) << 40) + 1); };
    u->int_value = small();
    fill(u->int_array, v, small);
    u->uint_value = positive();
    fill(u->uint_array, v, positive);
    u->s32_value = v.chance(30) ? INT32_MIN : int32_t(v.rng());
    // The all-ones value becomes -1 here, whereas the single value above favours INT32_MIN.
    fill(u->s32_array, v, [&] { return int32_t(any32()); });
    u->u32_value = any32();
    fill(u->u32_array, v, any32);
    u->s64_value = s64();
    fill(u->s64_array, v, s64);
    u->u64_value = u64();
    fill(u->u64_array, v, u64);
    u->u32_nonil_value = any32();
    fill(u->u32_nonil_array, v, any32);
    u->bool_value = v.chance(50);
    fill(u->bool_array, v, [&] { return v.chance(50); });
    u->enum_value = int32_t(v.below(4));
    fill(u->enum_array, v, [&] { return int32_t(v.below(4)); });
}

// A tree of test_values units under one root: each owns up to three others, some named, some
// nameless; every unit links units of the tree (nameless ones too), nothing, or one named unit
// outside the tree.
test_values_u* make_tree(value_source_t& v, unit_system_t* system, test_values_u* outside) {
    // Units in creation order. It serves as the work list of the loop below and as the pool that
    // links pick from; it owns nothing.
    std::vector<test_values_u*> all;
    auto make = [&] {
        auto* u = static_cast<test_values_u*>(system->create_unit(&test_values_u::descriptor));
        // The root is named without a draw, as "rt.u0"; later units get a name half of the time.
        // The number is the count of units made so far, so names within a tree do not repeat.
        if (all.empty() || v.chance(50)) {
            const std::string name = "rt.u" + std::to_string(all.size());
            unit_set_name(true, name.c_str(), u);
        }
        randomise(u, v);
        all.push_back(u);
        return u;
    };
    test_values_u* root = make();
    // Walks the list by index because make() appends to it and may move its storage. The limit is
    // checked before each unit, not before each make(): a pass that starts with 13 units can add
    // one owned unit and two array elements, ending at 16. Units not reached own nothing.
    for (size_t i = 0; i < all.size() && all.size() < 14; ++i) {
        if (v.chance(70)) {
            all[i]->owner_value = make();
        }
        const uint32_t n = v.below(3);
        for (uint32_t k = 0; k < n; ++k) {
            // The slot is added as null and filled in 80% of cases, so owner arrays also contain
            // null elements.
            all[i]->owner_array.append_null(1);
            if (v.chance(80)) {
                all[i]->owner_array[all[i]->owner_array.count() - 1] = make();
            }
        }
    }
    // One draw in ten gives null, one gives the outside unit, and the other eight pick a unit of
    // the tree, which may be the linking unit itself.
    auto pick = [&]() -> unit_base_t* {
        const uint32_t r = v.below(10);
        return r == 0 ? nullptr : r == 1 ? outside : all[v.below(uint32_t(all.size()))];
    };
    // Runs after the whole tree is built, so a link can point to a unit created later than its
    // holder.
    for (test_values_u* u : all) {
        u->link_value = pick();
        const uint32_t n = v.below(4);
        for (uint32_t k = 0; k < n; ++k) {
            u->link_array.append_null(1);
            u->link_array[u->link_array.count() - 1] = pick();
        }
    }
    return root;
}

// Every attribute value of every unit of the tree, by its bits in hex, one line per unit; units
// of the tree are numbered in pre-order, units outside it go by name.
class fingerprint_t {
  public:
    // All units are numbered before the first is dumped, since a link may refer to a unit that
    // comes later in the order.
    explicit fingerprint_t(const test_values_u* root) {
        number(root);
        for (const test_values_u* u : order) {
            dump(u);
        }
    }
    std::string text;

  private:
    // Gives each unit its position in order, then descends into owner_value before owner_array. If
    // the root is 0 and its owner_value 1, the units below 1 are numbered before the root's array
    // elements. The cast requires owned units to be test_values_u, and the recursion relies on
    // ownership having no cycles.
    void number(const unit_base_t* u) {
        if (!u) {
            return;
        }
        const auto* t = static_cast<const test_values_u*>(u);
        index[u] = order.size();
        order.push_back(t);
        number(t->owner_value.get());
        for (const auto& p : t->owner_array) {
            number(p.get());
        }
    }
    // Takes the bytes as they lie in memory, so -0 differs from 0 and a NaN matches itself if its
    // payload is the same. On a little-endian machine 1.0f gives "0000803f|". Types passed here
    // must hold their value directly and have no padding, whose bytes would be included.
    template <typename T>
    void raw(const T& value) {
        hex(reinterpret_cast<const unsigned char*>(&value), sizeof value);
    }
    void hex(const unsigned char* bytes, size_t n) {
        static const char digits[] = "0123456789abcdef";
        for (size_t i = 0; i < n; ++i) {
            text += digits[bytes[i] >> 4];
            text += digits[bytes[i] & 15];
        }
        text += '|';
    }
    // Overload resolution prefers this to the general version, which would dump the array object
    // itself instead of its elements. The count in front keeps an empty array, "n0:", apart from
    // one with an empty string, "n1:|".
    template <typename T>
    void raw(const array_dyn_t<T>& array) {
        text += "n" + std::to_string(array.count()) + ":";
        for (const T& e : array) {
            raw(e);
        }
    }
    // Dumps the characters rather than the string object. Hex also keeps line breaks in the text
    // from splitting the unit's line.
    void raw(const string_heap_t& s) {
        hex(reinterpret_cast<const unsigned char*>(s.c_str()), s.length());
    }
    // Addresses change on loading, so a unit of the tree is shown by its number. The lookup uses
    // count first because index[u] would insert a missing unit as number 0.
    void unit(const unit_base_t* u) {
        if (!u) {
            text += "null|";
        } else if (index.count(u)) {
            text += "#" + std::to_string(index[u]) + '|';
        } else {
            string_heap_t name;
            u->get_name(name);
            text += std::string("name:") + name.c_str() + '|';
        }
    }
    template <typename P>
    void units(const array_dyn_t<P>& array) {
        text += "n" + std::to_string(array.count()) + ":";
        for (const P& p : array) {
            unit(p.get());
        }
    }
    void dump(const test_values_u* u) {
        string_heap_t name;
        u->get_name(name);
        // A nameless unit is shown as "~" whatever get_name gave, so its name plays no part in the
        // comparison.
        text += u->is_nameless() ? std::string("~{") : std::string(name.c_str()) + "{";
        raw(u->string_value);
        raw(u->string_array);
        raw(u->token_value.value);
        raw(u->token_array);
        raw(u->float_value);
        raw(u->float_array);
        raw(u->float2_value);
        raw(u->float2_array);
        raw(u->float3_value);
        raw(u->float3_array);
        raw(u->float4_value);
        raw(u->float4_array);
        raw(u->float4x4_value);
        raw(u->float4x4_array);
        raw(u->quaternion_value);
        raw(u->quaternion_array);
        raw(u->placement_value);
        raw(u->placement_array);
        raw(u->placement_scale_value);
        raw(u->placement_scale_array);
        raw(u->placement_nonuniform_value);
        raw(u->placement_nonuniform_array);
        raw(u->plane_value);
        raw(u->plane_array);
        raw(u->sphere_value);
        raw(u->sphere_array);
        raw(u->aabox_value);
        raw(u->aabox_array);
        raw(u->int_value);
        raw(u->int_array);
        raw(u->uint_value);
        raw(u->uint_array);
        raw(u->s32_value);
        raw(u->s32_array);
        raw(u->u32_value);
        raw(u->u32_array);
        raw(u->s64_value);
        raw(u->s64_array);
        raw(u->u64_value);
        raw(u->u64_array);
        raw(u->u32_nonil_value);
        raw(u->u32_nonil_array);
        raw(u->bool_value);
        raw(u->bool_array);
        raw(u->enum_value);
        raw(u->enum_array);
        unit(u->owner_value.get());
        units(u->owner_array);
        unit(u->link_value.get());
        units(u->link_array);
        text += "}\n";
    }

    std::map<const unit_base_t*, size_t> index;
    std::vector<const test_values_u*> order;
};

using SiiRoundTripTest = sii_test::sii_fixture_t;

// A tree written and read back gives units whose every attribute has the same bits.
TEST_F(SiiRoundTripTest, AllTypesTreeSurvivesBitExact) {
    // Lives across all seeds and is not in the list given to save, so links to it have to be
    // resolved to this existing unit on each load.
    owner_ptr_t<unit_base_t> outside(make("outside"));
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        value_source_t values(seed);
        owner_ptr_t<unit_base_t> tree(
            make_tree(values, &units.system, static_cast<test_values_u*>(outside.get())));
        const std::string before = fingerprint_t(static_cast<test_values_u*>(tree.get())).text;
        const std::string text = save({tree.get()}, UTM_OWNED);
        ASSERT_NE(text, "<failed>");
        // The tree has to be gone before loading, because the text brings back units with the same
        // names, such as "rt.u0". The flush completes destruction that was put off.
        tree.reset();
        unit_flush_deferred_destroy();

        std::vector<owner_ptr_t<unit_base_t>> roots;
        ASSERT_TRUE(load_text(text, &roots));
        // Owned units belong to their owners, so the single saved root must come back as the
        // single root.
        ASSERT_EQ(roots.size(), 1u);
        const auto* back = static_cast<test_values_u*>(roots[0].get());
        const std::string after = fingerprint_t(back).text;
        // The first line that differs names the unit and shows the bits.
        std::istringstream a(before), b(after);
        for (std::string x, y; std::getline(a, x) && std::getline(b, y);) {
            ASSERT_EQ(y, x);
        }
        // The loop stops at the end of the shorter text, so missing or extra units at the end show
        // up only in this size check.
        EXPECT_EQ(after.size(), before.size());
    }
}

} // namespace
} // namespace kelvo
