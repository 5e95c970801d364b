/*
 * Serves reads of one archive entry. Stored entries become requests on the archive file at a
 * shifted offset, while deflated entries are decoded inside read_request itself and answered with
 * a marker that poll, wait and cancel recognise. For the latter, start must have succeeded first;
 * each read then alternates between refilling a queue of compressed blocks and inflating from its
 * front. The blocks come from one pool shared by the zip files, and a decode or read failure ends
 * the entry for good.
 */
#include "kernel/msg.h"
#include "ufs/zip_local.h"

#include <algorithm>
#include <climits>
#include <new>

namespace kelvo {

namespace {

// Read-ahead blocks are recycled rather than freed: the pool grows by 7 blocks at first and
// by twice as many each time after.
class zip_block_pool_t {
  public:
    zip_block_pool_t() = default;
    zip_block_pool_t(const zip_block_pool_t&) = delete;
    zip_block_pool_t& operator=(const zip_block_pool_t&) = delete;
    // Blocks point into the chunk arrays, so only the chunk pointers may be deleted.
    ~zip_block_pool_t() {
        for (zip_block_t* chunk : chunks)
            delete[] chunk;
    }

    // The block keeps the fields and data of its last use, so the caller must set every field it
    // relies on. Null means the pool could not grow.
    zip_block_t* take() {
        if (free_blocks.count() == 0 && !grow())
            return nullptr;
        zip_block_t* block = free_blocks[free_blocks.count() - 1];
        free_blocks.remove(free_blocks.count() - 1);
        return block;
    }
    // Never fails: the free list has room for every block there is.
    void give(zip_block_t* block) { free_blocks.prepend_copy(free_blocks.count(), block); }

  private:
    // Room in both lists is secured before the chunk is allocated, so nothing can fail once it
    // exists. Totals run 7, 21, 49 blocks; after a failure they are unchanged and the next take
    // tries the same size again.
    bool grow() {
        if (!chunks.request_room(1) || !free_blocks.request_capacity(total + next_chunk))
            return false;
        auto* chunk = new (std::nothrow) zip_block_t[next_chunk];
        if (!chunk)
            return false;
        chunks.prepend_copy(chunks.count(), chunk);
        for (uint32_t i = 0; i < next_chunk; ++i)
            free_blocks.prepend_copy(free_blocks.count(), chunk + i);
        total += next_chunk;
        next_chunk *= 2;
        return true;
    }

    array_dyn_t<zip_block_t*> free_blocks;
    array_dyn_t<zip_block_t*> chunks;
    uint32_t total = 0;
    uint32_t next_chunk = 7;
};

zip_block_pool_t& zip_blocks() {
    static zip_block_pool_t pool;
    return pool;
}

// The answer of a deflated read: its data is in place before the request is returned.
char zip_finished_marker;
// Only the address matters: it cannot equal that of a real request, and it must not be
// dereferenced as one.
fs_request_t* zip_finished() {
    return reinterpret_cast<fs_request_t*>(&zip_finished_marker);
}

} // namespace

zip_file_t::zip_file_t(zip_device_t* device, const zip_node_t* node, const string& name)
    : file_t(name), device(device), node(node), data_offset(node->info.data_offset) {}

zip_file_t::~zip_file_t() {
    if (stream_ready)
        inflateEnd(&stream);
    // An outstanding read still targets its block's memory, so it is cancelled before the block
    // can be handed to another file.
    for (zip_block_t* block : queue) {
        if (!block->arrived)
            device->archive->cancel(block->request);
        zip_blocks().give(block);
    }
}

bool zip_file_t::start() {
    if (!node->info.deflated)
        return true;
    if (!queue.request_capacity(QUEUE_BLOCKS))
        return false;
    // Raw deflate: zip entries carry no zlib header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    stream_ready = true;
    return true;
}

fs_request_t* zip_file_t::read_request(void* buffer, size_t size, uint64_t offset) {
    const zip_info_t& info = node->info;
    if (!info.deflated) {
        // Subtracting instead of adding offset and size avoids wrap-around. With 100 bytes stored,
        // offset 90 and size 20 fail because 20 > 10.
        if (offset > info.compressed_size || size > info.compressed_size - offset)
            return nullptr;
        return device->archive->read_request(buffer, size, data_offset + offset);
    }
    // A refused seek does not set broken, so a later read at the right position still works.
    if (offset != out_position) {
        msg_error("[zipfs] Sorry, seeking in compressed files not allowed (%s).", node->name);
        return nullptr;
    }
    // Never wait for output the stream cannot give.
    if (broken || offset > info.size || size > info.size - offset)
        return nullptr;
    auto* out = static_cast<Bytef*>(buffer);
    // One pass uses at most the front block, so a large read takes several. A size of zero skips
    // the loop and succeeds.
    while (size > 0) {
        if (!blocks_top_up() || !inflate_step(out, size)) {
            broken = true;
            return nullptr;
        }
    }
    return zip_finished();
}

bool zip_file_t::blocks_top_up() {
    while (queue.count() != 0 && queue[0]->arrived && queue[0]->consumed == queue[0]->length) {
        zip_blocks().give(queue[0]);
        queue.remove(0u);
    }
    const uint32_t compressed = node->info.compressed_size;
    // For 150000 compressed bytes the requests are 65536, 65536 and 18928 long; in_position then
    // equals the total and no more are made.
    while (queue.count() < QUEUE_BLOCKS && in_position < compressed) {
        zip_block_t* block = zip_blocks().take();
        const auto length =
            uint32_t(std::min<uint64_t>(zip_block_t::SIZE, compressed - in_position));
        fs_request_t* request =
            block ? device->archive->read_request(block->data, length, data_offset + in_position)
                  : nullptr;
        // This block is not in the queue yet, so the destructor would not return it to the pool.
        if (!request) {
            if (block)
                zip_blocks().give(block);
            msg_error("ZIPFS: compressed io_read error!");
            return false;
        }
        block->request = request;
        block->length = length;
        block->consumed = 0;
        block->arrived = false;
        queue.prepend_copy(queue.count(), block);
        in_position += length;
    }
    return true;
}

bool zip_file_t::inflate_step(Bytef*& out, size_t& n) {
    // With no block left inflate still runs, since zlib may hold output it has not yet delivered.
    zip_block_t* block = queue.count() != 0 ? queue[0] : nullptr;
    if (block && !block->arrived) {
        // Set before the wait so that a failed request also counts as finished and the destructor
        // does not cancel it.
        block->arrived = true;
        if (!device->archive->wait(block->request)) {
            msg_error("[zipfs] Failed to read compressed data (%s)", node->name);
            return false;
        }
    }
    const uInt in_before = block ? block->length - block->consumed : 0;
    // zlib counts in uInt, which can be narrower than size_t; the caller's loop fetches the rest.
    const auto out_before = uInt(std::min<size_t>(n, UINT_MAX));
    stream.next_in = block ? block->data + block->consumed : Z_NULL;
    stream.avail_in = in_before;
    stream.next_out = out;
    stream.avail_out = out_before;
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    const uInt used = in_before - stream.avail_in;
    const uInt produced = out_before - stream.avail_out;
    if (block)
        block->consumed += used;
    out += produced;
    n -= produced;
    out_position += produced;
    // A stream that ends early, or stops moving while bytes are still wanted, would otherwise
    // be asked again and again for output it cannot give.
    const bool ended_early = result == Z_STREAM_END && n > 0;
    const bool stuck = used == 0 && produced == 0;
    if ((result != Z_OK && result != Z_STREAM_END) || ended_early || stuck) {
        msg_error("[zipfs] The was an error while decoding (%s)", node->name);
        return false;
    }
    return true;
}

// The marker never came from the archive, so here and in wait and cancel it is answered before the
// archive is asked.
bool zip_file_t::poll(fs_request_t* request) {
    return request == zip_finished() || device->archive->poll(request);
}

bool zip_file_t::wait(fs_request_t* request) {
    return request == zip_finished() || device->archive->wait(request);
}

bool zip_file_t::cancel(fs_request_t* request) {
    return request == zip_finished() || device->archive->cancel(request);
}

void zip_file_t::native_path(mstring_t& out) const {
    device->native_path(out, name);
}

bool zip_file_t::stat(fs_stat_t* out) {
    device->node_stat(node, out);
    return true;
}

} // namespace kelvo
