// The resource manager's front: finding and making resource items (kernel/mm/c_item.h) by
// their absolute virtual paths, and the loader list that binds file extensions to resource
// unit classes.
//
// A get looks the path up in the item table (unless the item is to be private); a new path
// makes a new item whose unit class is the expected class when the caller names one, otherwise
// that of the first loader, from the last registered back, that accepts the path. The memory
// server registers the image loaders "plain" (accepting every path), "dds", "png" and "targa";
// later modules register theirs, which are therefore asked first.
//
// All of this works on the memory server's manager: the server must exist.
#pragma once

#include "k3core/strings/string.h"
#include "kernel/mm/c_item.h"

#include <cstdint>

namespace kelvo {

struct unit_descriptor_t;

// mm_get_resource modes: the low two bits are the kind, MM_GET_KEEP_REF keeps the reference
// the get takes for the caller (who drops it with c_item_t::drop_reference or a c_item_ptr_t).
enum : uint32_t {
    MM_GET_ANONYMOUS = 0, // a new private item on every call
    MM_GET_NAMED = 1,     // data loaded on first use
    MM_GET_CACHED = 2,    // data loaded now; a failure is a warning, the item is still returned
    MM_GET_LOADED = 3,    // data loaded now; a failure returns null
    MM_GET_KIND_MASK = 3,
    MM_GET_KEEP_REF = 4,
};

// The flags a get may ask for: C_ITEM_NO_LRU, C_ITEM_DESTROY_AT_ONCE and C_ITEM_PRIVATE.
inline constexpr uint32_t MM_GET_FLAGS = C_ITEM_NO_LRU | C_ITEM_DESTROY_AT_ONCE | C_ITEM_PRIVATE;

// Binds a file extension to a unit class. Loader records are static objects of their module;
// the module registers them when it starts and unregisters them when it stops.
class resource_loader_t {
  public:
    // extension with its dot (".tga"); cls the resource unit class to create.
    resource_loader_t(const char* ext, const unit_descriptor_t* cls)
        : extension(ext), descriptor(cls) {}
    resource_loader_t(const resource_loader_t&) = delete;
    resource_loader_t& operator=(const resource_loader_t&) = delete;
    virtual ~resource_loader_t() = default;

    // Whether this loader serves the path; the base compares the extensions ignoring case.
    virtual bool accepts(const char* name, const char* ext) const;
    // The class to create for the path; the stored one.
    virtual const unit_descriptor_t* unit_class(const char* name, const char* ext) const;

    const char* extension;
    const unit_descriptor_t* descriptor;
    uint8_t registered = 0;
};

// The item of name (mode and flags above; expected null: any class), or null: on a class
// mismatch with an existing item, when no record or unit can be made, or for MM_GET_LOADED when
// the data cannot be loaded. Without MM_GET_KEEP_REF the item is returned unreferenced by the
// call and may go with the next flush.
c_item_t* mm_get_resource(uint32_t mode, const string& name, const unit_descriptor_t* expected,
                          uint32_t flags);
// The result of the named item's reload (RESOURCE_RELOAD_*); 0 when no item has that name.
uint32_t mm_reload(const string& name);
// Drops the hardware copies of every item (or of one class's items); they are made again on
// next use.
void mm_hw_reload(const unit_descriptor_t* cls);
// Destroys every unreferenced item (or those of one class), unloading its data first.
void mm_flush_unused(const unit_descriptor_t* cls);

// Appends loader to the list; false, with an error, when it is registered already or the list
// cannot grow.
bool mm_register_loader(resource_loader_t* loader);
// Takes loader out of the list; an error when it is not in it.
void mm_unregister_loader(resource_loader_t* loader);

// The item table's hash of a name: h = h * 29 + c over the signed characters, then
// h + (h >> 16), in 32 bits.
uint32_t mm_item_name_hash(const string& name);

// The largest resource block a file may ask for: a quarter of the largest pool. Loaders refuse
// larger files instead of letting the allocation stop the program.
uint64_t mm_resource_size_limit();

// The whole-file loader: reads the item's file (its name is an absolute virtual path) into the
// item's data, exactly the file's size. Returns the data address, null (logged "[ld] ...") when
// the file cannot be opened, is larger than mm_resource_size_limit or cannot be read; the item
// then holds no data.
void* ld_load_file(c_item_t* item);

} // namespace kelvo
