// A file-system device over another whose new files refuse every write after the first (or after
// as many as the device is given): the failure path of writers that must keep the previous file.
#pragma once

#include "ufs/ufs.h"

namespace kelvo {

// A file whose writes fail after the first ones, over a host file.
class failing_file_t : public file_t {
  public:
    explicit failing_file_t(file_t* inner_file, int writes = 1)
        : file_t(inner_file->name), inner(inner_file), writes_left(writes) {}
    ~failing_file_t() override { delete inner; }
    fs_request_t* read_request(void* buffer, size_t size, uint64_t offset) override {
        return inner->read_request(buffer, size, offset);
    }
    fs_request_t* write_request(const void* buffer, size_t size, uint64_t offset) override {
        return writes_left-- > 0 ? inner->write_request(buffer, size, offset) : nullptr;
    }
    bool poll(fs_request_t* request) override { return inner->poll(request); }
    bool wait(fs_request_t* request) override { return inner->wait(request); }
    bool cancel(fs_request_t* request) override { return inner->cancel(request); }
    void native_path(mstring_t& out) const override { inner->native_path(out); }
    bool stat(fs_stat_t* out) override { return inner->stat(out); }

  private:
    file_t* inner;
    int writes_left;
};

// A host folder whose new files fail part way.
class failing_device_t : public fs_device_t {
  public:
    explicit failing_device_t(fs_device_t* inner_device, int writes = 1)
        : fs_device_t(false, ""), inner(inner_device), writes(writes) {}
    ~failing_device_t() override { delete inner; }
    file_t* open(const string& path) override { return inner->open(path); }
    file_t* create(const string& path) override { return wrap(inner->create(path)); }
    file_t* append(const string& path) override { return wrap(inner->append(path)); }
    file_t* create_new(const string& path) override { return wrap(inner->create_new(path)); }
    bool remove(const string& path) override { return inner->remove(path); }
    bool stat(const string& path, fs_stat_t* out) override { return inner->stat(path, out); }

  private:
    file_t* wrap(file_t* file) const { return file ? new failing_file_t(file, writes) : nullptr; }
    fs_device_t* inner;
    int writes;
};

} // namespace kelvo
