#pragma once
// How the public layer lends the caller's allocator to the core.
//
// The core takes plain allocation callbacks (no context argument) and calls
// them on the thread that called it. So a public call that hands out memory
// first registers the caller's allocator under its thread id in one of four
// process-wide maps (LentAllocator), passes the map's callback, and removes
// the entry again on every way out.
//
// The callbacks note each block they give out, with its size, in the
// thread's entry. That list is what makes a failed call safe: the core may
// fail after it obtained a block (a preview that cannot be read, a run that
// fails at a later output), and whatever it obtained goes back to the
// allocator with the size it was allocated with. A successful call claims
// the blocks it hands out and gives the rest back.
//
// Each map has its own mutex, held only for one insert, lookup or erase,
// never across a core call.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Nv::Ostrel {

template <typename T> class ThreadAllocatorMap {
public:
    struct Block {
        T* data = nullptr;
        std::size_t bytes = 0;
    };

    // Registers allocator for the calling thread; an existing entry stays.
    void Insert(std::allocator<T> allocator)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Entries.try_emplace(std::this_thread::get_id(), Entry{allocator, {}});
    }

    // Removes the calling thread's entry and hands over the blocks it noted.
    std::vector<Block> Erase()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Entries.find(std::this_thread::get_id());
        if (it == m_Entries.end())
            return {};
        std::vector<Block> blocks = std::move(it->second.blocks);
        m_Entries.erase(it);
        return blocks;
    }

    // The callback's work: bytes from the calling thread's allocator (a
    // default one when the thread registered none), noted in its entry.
    // Throws std::bad_alloc when no memory can be had; nothing is kept then.
    T* Allocate(std::size_t bytes)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Entry& entry = m_Entries[std::this_thread::get_id()];
        entry.blocks.reserve(entry.blocks.size() + 1); // noting cannot fail after the allocation
        T* block = entry.allocator.allocate(bytes);
        entry.blocks.push_back(Block{block, bytes});
        return block;
    }

    // Whether the calling thread has an entry (for tests and diagnostics).
    bool HasEntry() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Entries.count(std::this_thread::get_id()) != 0;
    }

private:
    struct Entry {
        std::allocator<T> allocator;
        std::vector<Block> blocks;
    };

    mutable std::mutex m_Mutex;
    std::map<std::thread::id, Entry> m_Entries;
};

extern ThreadAllocatorMap<unsigned char> gThumbnailAllocatorMap; // GetPreview
extern ThreadAllocatorMap<unsigned char> gConvertAllocatorMap;   // Convert, ProcessFromBuffer
extern ThreadAllocatorMap<unsigned char> gDecodeAllocatorMap;    // Decode, DecodeBayerToBuffer
extern ThreadAllocatorMap<char> gXmpAllocatorMap;                // GetXmpPacket

// The callbacks handed to the core, one per map.
unsigned char* globalThumbAllocator(unsigned bytes);
unsigned char* globalConvertAllocator(unsigned bytes);
unsigned char* globalDecodeAllocator(unsigned bytes);
char* globalXmpAllocator(unsigned bytes);

// The calling thread's registration for one public call. The constructor
// registers the caller's allocator; Return ends the registration and hands
// over the blocks the core obtained; Claim takes one of them over (its size
// for the caller to wrap) so that it is not given back. Whatever is not
// claimed goes back to the allocator when the scope ends, also when it ends
// by an exception.
template <typename T> class LentAllocator {
public:
    using Block = typename ThreadAllocatorMap<T>::Block;

    LentAllocator(ThreadAllocatorMap<T>& map, std::allocator<T> allocator) : m_Map(map), m_Allocator(allocator)
    {
        m_Map.Insert(allocator);
    }
    ~LentAllocator()
    {
        Return();
        for (const Block& block : m_Blocks)
            m_Allocator.deallocate(block.data, block.bytes);
    }
    LentAllocator(const LentAllocator&) = delete;
    LentAllocator& operator=(const LentAllocator&) = delete;

    // Ends the registration (once); the noted blocks stay held here.
    void Return()
    {
        if (m_Returned)
            return;
        m_Returned = true;
        m_Blocks = m_Map.Erase();
    }

    // Takes the block at data out of the held ones and gives its size; 0
    // when data is not a block the core obtained through this registration.
    std::size_t Claim(const void* data)
    {
        Return();
        for (auto it = m_Blocks.begin(); it != m_Blocks.end(); ++it) {
            if (it->data == data) {
                const std::size_t bytes = it->bytes;
                m_Blocks.erase(it);
                return bytes;
            }
        }
        return 0;
    }

    std::allocator<T> Allocator() const { return m_Allocator; }

private:
    ThreadAllocatorMap<T>& m_Map;
    std::allocator<T> m_Allocator;
    std::vector<Block> m_Blocks;
    bool m_Returned = false;
};

} // namespace Nv::Ostrel
