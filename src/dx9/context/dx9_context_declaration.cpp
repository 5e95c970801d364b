// The Direct3D 9 context's vertex declarations: the elements of a proto's vertex streams as a
// pass's vertex program reads them, cached per element array.
#include "dx9/context/dx9_context.h"

#include "dx9/dx9_error.h"
#include "dx9/shader/dx9_shader.h"
#include "kernel/assert.h"
#include "render/draw/r_effect.h"
#include "render/draw/r_proto.h"

#include <utility>

namespace kelvo::dx9 {
namespace {

// The usage and usage index of a vertex input's semantic code.
void semantic_usage(int32_t code, D3DVERTEXELEMENT9& element) {
    // Codes 2 and 3 become COLOR0 and COLOR1, and codes 4 to 11 become TEXCOORD0 to TEXCOORD7, so
    // code 6 gives TEXCOORD2.
    element.UsageIndex = 0;
    if (code == 1) {
        element.Usage = D3DDECLUSAGE_NORMAL;
    } else if (code == 2 || code == 3) {
        element.Usage = D3DDECLUSAGE_COLOR;
        element.UsageIndex = BYTE(code - 2);
    } else if (code >= 4 && code <= 11) {
        element.Usage = D3DDECLUSAGE_TEXCOORD;
        element.UsageIndex = BYTE(code - 4);
    } else {
        // Code 0 and codes above 11 all end up here as POSITION0.
        element.Usage = D3DDECLUSAGE_POSITION;
    }
}

} // namespace

// The element type sits in bits 8 to 13 of the word; the normalized flag is tested separately and
// matters only for UBYTE4. There D3DCOLOR stands in on devices without UBYTE4N, as it too yields
// four values from 0 to 1.
D3DDECLTYPE get_d3d_fibre_type(uint32_t word, bool ubyte4n) {
    switch ((word >> 8) & 0x3F) {
    case R_ELEM_UBYTE4:
        if (word & R_ELEM_NORMALIZED)
            return ubyte4n ? D3DDECLTYPE_UBYTE4N : D3DDECLTYPE_D3DCOLOR;
        return D3DDECLTYPE_UBYTE4;
    case R_ELEM_FLOAT1:
        return D3DDECLTYPE_FLOAT1;
    case R_ELEM_FLOAT2:
        return D3DDECLTYPE_FLOAT2;
    case R_ELEM_FLOAT3:
        return D3DDECLTYPE_FLOAT3;
    case R_ELEM_FLOAT4:
        return D3DDECLTYPE_FLOAT4;
    default:
        K_FATAL("[dx9] Unsupported descriptor type!");
    }
}

// Returns how many Direct3D streams the declaration uses: the proto's own plus the extra ones
// opened below. With a null map it only counts and fills the elements, which draw_render_items
// uses as a trial run; with a null pass the elements hold nothing but the end marker.
uint32_t context_t::vertex_elements_of(r_proto_t* proto, const effect_pass_u* pass,
                                       array_dyn_t<D3DVERTEXELEMENT9>& elements,
                                       stream_map_t* map) {
    const bool share = (caps.DevCaps2 & D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET) != 0;
    const bool ubyte4n = (caps.DeclTypes & D3DDTCAPS_UBYTE4N) != 0;
    c_item_t* program = pass ? pass->vertex_program.get() : nullptr;
    uint32_t streams = proto->streams.count();
    for (uint32_t i = 0; i < proto->streams.count(); ++i) {
        // Inserting at count() appends. Each proto stream keeps its own number, and extra streams
        // are numbered from the proto's count upward.
        if (map)
            map->refs.prepend_copy(map->refs.count(), stream_ref_t{i, i});
        const r_vertex_format_t& format = *proto->streams[i].format;
        int32_t previous = -1;
        for (uint32_t e = 0; e < format.element_count; ++e) {
            const r_vertex_element_t& fibre = format.elements[e];
            const effect_attribute_t* input = nullptr;
            if (pass)
                for (const effect_attribute_t& candidate : pass->vertex_inputs)
                    if (candidate.slot == fibre.slot) {
                        input = &candidate;
                        break;
                    }
            // Elements the vertex program does not read are left out of the declaration. The test
            // also keeps a negative location from being cast to unsigned below.
            if (!input || input->location < 0)
                continue;
            const int32_t code = dx9_shader_param_code(program, uint32_t(input->location));
            if (code < 0)
                continue;
            const int32_t offset = int32_t(fibre.offset());
            uint32_t stream = i;
            // Without the sharing capability, two elements may not name the same offset of one
            // stream, so the repeat gets a new stream over the same data. In a proto of 2 streams,
            // a second element at offset 12 of stream 0 goes to stream 2 with the ref {0, 2}, and
            // 3 is returned.
            if (offset == previous && !share) {
                stream = streams++;
                if (map)
                    map->refs.prepend_copy(map->refs.count(), stream_ref_t{i, stream});
            }
            D3DVERTEXELEMENT9 element = {};
            element.Stream = WORD(stream);
            element.Offset = WORD(offset);
            element.Type = BYTE(get_d3d_fibre_type(fibre.word, ubyte4n));
            element.Method = D3DDECLMETHOD_DEFAULT;
            semantic_usage(code, element);
            elements.prepend_copy(elements.count(), element);
            // Only the last element written is compared, so repeats of an offset are found when
            // they follow each other in the format.
            previous = offset;
        }
    }
    // CreateVertexDeclaration gets no element count and reads up to this marker.
    const D3DVERTEXELEMENT9 end = D3DDECL_END();
    elements.prepend_copy(elements.count(), end);
    return streams;
}

bool context_t::build_vertex_declaration(render_item_record_t* item) {
    auto_ptr_t<stream_map_t> map(new stream_map_t);
    vertex_elements_key_t key;
    vertex_elements_of(item->proto, live_as<effect_pass_u>(item->pass.get()), key.elements,
                       map.get());
    // Set before the cache lookup, because each item owns its stream map even when its declaration
    // is shared.
    item->streams = std::move(map);

    if (auto_ptr_t<vertex_declaration_setup_t>* found = declaration_cache.find(key)) {
        item->declaration = found->get();
        return true;
    }
    auto_ptr_t<vertex_declaration_setup_t> made(new vertex_declaration_setup_t);
    const HRESULT result =
        d3d_device->CreateVertexDeclaration(key.elements.data(), made->declaration.receive());
    if (FAILED(result) || !made->declaration) {
        log_render_item(item);
        log_error("Failed to create vertex shader declaration!", result);
        // The elements come from data (the shader's input codes): the item stays, refused at
        // each draw, instead of failing the build, which the render core treats as fatal.
        item->declaration_refused = true;
        return true;
    }
    // The raw pointer is taken before the move; the cache owns the setup and the item merely
    // points to it.
    vertex_declaration_setup_t* setup = made.get();
    if (!declaration_cache.insert(std::move(key), std::move(made)))
        return false;
    item->declaration = setup;
    return true;
}

} // namespace kelvo::dx9
