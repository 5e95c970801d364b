/*
 * Makes new materials out of two inputs and hands them out as ties. Both public functions give
 * blend_make a lambda that sets the effect, textures and colours while the new material is locked.
 * Weight blends first go through a cache made of a table and a list: the table maps the key's
 * bytes to a position in the list, so the two must stay in step. Mask blends skip the cache and go
 * straight to blend_make.
 */
#include "world_render/build/blend_material.h"

#include "kernel/assert.h"
#include "kernel/msg.h"
#include "render/formats/rfx/r_effect_man.h"

#include <cstring>

namespace kelvo {

namespace {

// The material's data fixed while this lives, or the defaults when it has none.
class blend_input_t {
  public:
    explicit blend_input_t(material_u* material) : lock(material ? material->item : nullptr) {}
    const material_t& data() const { return lock.data() ? *lock.data() : defaults; }

  private:
    material_lock_t lock;
    material_t defaults;
};

void blend_mean(float (&out)[4], const float (&a)[4], const float (&b)[4]) {
    for (uint32_t i = 0; i < 4; ++i)
        out[i] = 0.5f * a[i] + 0.5f * b[i];
}

void blend_colours(material_t& out, const material_t& a, const material_t& b) {
    blend_mean(out.ambient, a.ambient, b.ambient);
    blend_mean(out.diffuse, a.diffuse, b.diffuse);
    blend_mean(out.specular, a.specular, b.specular);
    blend_mean(out.emission, a.emission, b.emission);
    out.shininess = 0.5f * a.shininess + 0.5f * b.shininess;
}

// The four texture parameters of slot 0 of the source into those of the slot.
void copy_slot_parameters(material_t& out, uint32_t slot, const material_t& source) {
    std::memcpy(out.color[MATERIAL_AUX_FIRST + slot], source.color[MATERIAL_AUX_FIRST],
                sizeof out.color[0]);
}

void blend_set_effect(material_t& out, const char* name) {
    effect_u* effect = r_effect_man_get_effect(name);
    if (!effect || !effect->is_alive()) {
        // The function leaves out.effect as create_material set it, and the caller's fill carries
        // on with textures and colours.
        msg_error("Can not create the effect '%s'", name);
        return;
    }
    out.effect = effect;
}

// A new anonymous material filled by fill(material_t& out), as a tie; null when none can be
// had (create_material logs why).
template <typename F>
material_tie_t blend_make(F fill) {
    c_item_t* item = create_material();
    if (!item)
        return material_tie_t();
    {
        // The inner scope releases the lock before the tie is made. If the lock gives no data,
        // fill is skipped and the material is still returned as created.
        material_lock_t locked(item);
        if (material_t* out = locked.data())
            fill(*out);
    }
    material_tie_t tie(static_cast<material_u*>(item->unit.get()));
    // This must follow the tie's construction: dropping the creation reference first could free
    // the item while it is still needed.
    item->drop_reference(); // the tie holds its own
    return tie;
}

} // namespace

material_tie_t road_blend_material(road_blend_cache_t& cache, material_u* a, material_u* b,
                                   bool tg0) {
    const road_blend_key_t key = {a, b, tg0 ? 1u : 0u};
    const char* key_bytes = reinterpret_cast<const char*>(&key);
    if (const string_hash_t::entry_t* entry = cache.table.find(key_bytes, sizeof key)) {
        // Stored values are the list index plus one, so index 0 is stored as 1 and never looks
        // like a null pointer; a stored 3 reads back as index 2.
        const uintptr_t index = reinterpret_cast<uintptr_t>(string_ptr_map_t::value_of(entry)) - 1;
        K_ASSERT(index < cache.materials.count(), "Blend cache entry outside its material list.");
        return cache.materials[uint32_t(index)];
    }

    material_tie_t blend = blend_make([&](material_t& out) {
        blend_set_effect(out, tg0 ? ROAD_BLEND_TG0_EFFECT : ROAD_BLEND_EFFECT);
        // The inputs must outlive ma and mb, which may refer to the defaults held inside them.
        const blend_input_t input_a(a);
        const blend_input_t input_b(b);
        const material_t& ma = input_a.data();
        const material_t& mb = input_b.data();
        // Each texture comes with the parameters of its slot (the texgen scales).
        const material_t& second = mb.texture[0].get() ? mb : ma;
        out.texture[0] = ma.texture[0];
        // When b has no texture, second is a's data, so both slots show a's texture with a's
        // parameters.
        out.texture[1] = second.texture[0];
        copy_slot_parameters(out, 0, ma);
        copy_slot_parameters(out, 1, second);
        blend_colours(out, ma, mb);
    });
    if (!blend.get())
        return blend;

    // Taken before the insertion, the count is the position the new entry will have, so inserting
    // there appends.
    const uint32_t index = cache.materials.count();
    if (!cache.materials.prepend_copy(index, blend)) {
        msg_error("[world] Unable to cache a road blend material.");
        return blend;
    }
    if (!cache.table.set(key_bytes, sizeof key, reinterpret_cast<void*>(uintptr_t(index) + 1))) {
        // Taking the entry back out keeps the list free of materials no key leads to. The caller
        // still gets its blend, but the next request for this key makes another.
        cache.materials.remove(index);
        msg_error("[world] Unable to cache a road blend material.");
    }
    return blend;
}

material_tie_t create_mask_blend_material(material_u* a, material_u* b, c_item_t* mask) {
    return blend_make([&](material_t& out) {
        blend_set_effect(out, MASK_BLEND_EFFECT);
        const blend_input_t input_a(a);
        const blend_input_t input_b(b);
        const material_t& ma = input_a.data();
        const material_t& mb = input_b.data();
        // Only slot 0 falls back to a's texture; slot 2 takes a's as it is, even when empty.
        out.texture[0] = mb.texture[0].get() ? mb.texture[0] : ma.texture[0];
        out.texture[1] = mask;
        out.texture[2] = ma.texture[0];
        blend_colours(out, ma, mb);
    });
}

} // namespace kelvo
