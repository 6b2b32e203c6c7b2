// The memory of record objects, kept from one reply for the next.
//
// A large reply makes tens of thousands of records at once, and a script mostly drops them
// before its next call. The interpreter's object allocator hands an arena back to the
// system as soon as it is empty, so each such reply would fault the same megabytes in
// again, page by page; on a virtual machine that costs about as much as decoding the reply.
// Each record class therefore frees its objects into a list of its own (every block of a
// class has the class's size) and takes them back from there first. The lists of all
// classes together keep at most `kept_record_bytes_limit`; a block freed beyond that goes
// back to the object allocator, as every block does that the list cannot hold.
//
// Blocks come from the interpreter's object allocator, so a kept block still counts as
// allocated (sys.getallocatedblocks). Used with the interpreter lock held only, as every
// allocation and deallocation of an object is.
#pragma once

#include <Python.h>

#include <cstddef>

namespace tavrix::py {

// Room for the records of a few large replies at once (100,000 bars take 8.4 MiB).
inline constexpr std::size_t kept_record_bytes_limit = std::size_t{32} << 20;

class KeptBlocks {
public:
    explicit constexpr KeptBlocks(std::size_t block_size) noexcept : block_size_(block_size) {}

    // A block of the list's size, uninitialised; nullptr when none can be had.
    void* take() noexcept {
        if (head_ == nullptr) return PyObject_Malloc(block_size_);
        Node* block = head_;
        head_ = block->next;
        kept_bytes_ -= block_size_;
        return block;
    }

    // `block` came from take() of this list.
    void give(void* block) noexcept {
        if (kept_bytes_ + block_size_ > kept_record_bytes_limit) {
            PyObject_Free(block);
            return;
        }
        Node* node = static_cast<Node*>(block);
        node->next = head_;
        head_ = node;
        kept_bytes_ += block_size_;
    }

private:
    struct Node {
        Node* next;
    };

    std::size_t block_size_;
    Node* head_ = nullptr;
    static inline std::size_t kept_bytes_ = 0;  // over every list
};

}  // namespace tavrix::py
