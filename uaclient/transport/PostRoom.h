// Room for one handler posted to the network loop, made ahead with the operation it belongs to: a
// post into it allocates nothing, so that an operation whose step ran out of memory can still post
// its completion (OnceCompletion::post), and a task can still be started on the loop.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace UaStack {

// The bytes of one posted operation (Asio's operation and the handler in it), taken by one post at
// a time. The handler holds the room (a shared pointer) until it has run or been dropped: Asio
// gives the operation's memory back before it runs the handler it moved out.
struct PostRoom {
    // Asio's operation takes about 50 bytes beside the handler.
    static constexpr std::size_t kSize = 256;
    alignas(std::max_align_t) unsigned char bytes[kSize];
    std::atomic<bool> isTaken{false};
    // A second room, taken while this one is: a post to a strand places two operations (the
    // handler's, and the strand's own turn on the loop when it has none queued).
    PostRoom* spare = nullptr;
};

// Hands out the room to one allocation at a time that fits in it; anything else (larger, or while
// the room is taken) comes from operator new as usual.
template <class T>
class PostRoomAllocator {
public:
    using value_type = T;

    explicit PostRoomAllocator(PostRoom* room) noexcept : room_(room) {}
    template <class U>
    PostRoomAllocator(const PostRoomAllocator<U>& other) noexcept : room_(other.room())
    {
    }

    T* allocate(std::size_t count)
    {
        if (count <= PostRoom::kSize / sizeof(T) && alignof(T) <= alignof(std::max_align_t)) {
            for (PostRoom* room = room_; room != nullptr; room = room->spare) {
                if (!room->isTaken.exchange(true, std::memory_order_acq_rel)) {
                    return reinterpret_cast<T*>(room->bytes);
                }
            }
        }
        return static_cast<T*>(::operator new(count * sizeof(T)));
    }
    void deallocate(T* pointer, std::size_t) noexcept
    {
        for (PostRoom* room = room_; room != nullptr; room = room->spare) {
            if (static_cast<void*>(pointer) == static_cast<void*>(room->bytes)) {
                room->isTaken.store(false, std::memory_order_release);
                return;
            }
        }
        ::operator delete(pointer);
    }

    [[nodiscard]] PostRoom* room() const noexcept { return room_; }
    template <class U>
    bool operator==(const PostRoomAllocator<U>& other) const noexcept
    {
        return room_ == other.room();
    }

private:
    PostRoom* room_;
};

// A handler whose operation Asio places in `room`.
template <class Work>
struct RoomPostedWork {
    using allocator_type = PostRoomAllocator<void>;

    std::shared_ptr<PostRoom> room;
    Work work;

    [[nodiscard]] allocator_type get_allocator() const noexcept { return allocator_type(room.get()); }
    void operator()() { work(); }
};

// Posts `work` to `context` (an io_context, or a strand on it: then `room` needs a spare) in `room`:
// allocates nothing while the room is free and the work fits (small captures: a few pointers and a
// status), as any post otherwise (std::bad_alloc then).
template <class Context, class Work>
void post_in_room(Context& context, std::shared_ptr<PostRoom> room, Work&& work)
{
    boost::asio::post(context, RoomPostedWork<std::decay_t<Work>>{std::move(room), std::forward<Work>(work)});
}

} // namespace UaStack
