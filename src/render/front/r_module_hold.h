// The hold that a render resource keeps on the render module's guard while it is attached to
// an item, so that the guard cannot finish stopping before the resource is gone.
#pragma once

namespace kelvo {

// Takes a hold on the guard when it exists; held records whether one was taken.
void render_guard_hold(bool& held);
// Drops the hold taken, when the guard still exists (a resource held past the module's stop).
void render_guard_release(bool& held);

} // namespace kelvo
