/*
 * Lets tensors that are live at different steps share memory. The steps run in a fixed order:
 * layers are numbered, those numbers become a first and last step per tensor name, tensors of
 * equal size are grouped into blocks, smaller blocks are packed into larger ones, and the tensors
 * are pointed into the owners' buffers. Each step reads what the previous one left in the layers,
 * lifetimes or blocks.
 */
#include "core/memory_planner.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "core/aligned_calloc.h"
#include "core/layer.h"
#include "core/net.h"

namespace ZAI_NS {

namespace {
constexpr int64_t kOffsetAlignment = 64;
int64_t roundUp64(int64_t v) { return (v + kOffsetAlignment - 1) / kOffsetAlignment * kOffsetAlignment; }
// Both ends are inclusive: [0,2] and [2,4] overlap, because the layer at step 2 may read one
// tensor while writing the other.
bool overlaps(int32_t aFirst, int32_t aLast, int32_t bFirst, int32_t bLast) {
    return !(aLast < bFirst || bLast < aFirst);
}
}  // namespace

bool compareBlockBytes(const MemoryBlock& a, const MemoryBlock& b) { return a.bytes > b.bytes; }

MemoryPlanner::MemoryPlanner(Net* net, bool fp16Plan) : net_(net), fp16Plan_(fp16Plan ? 1 : 0) {}

MemoryPlanner::~MemoryPlanner() { clear(); }

void MemoryPlanner::clear() {
    lifetimes.clear();
    blocks.clear();
    lastReads_.clear();
    feedsOutput_.clear();
    // Once cleared, the planner has no net and plan returns false.
    net_ = nullptr;
    fp16Plan_ = 0;
}

bool MemoryPlanner::plan() {
    if (net_ == nullptr) return false;
    numberLayers();
    computeLifetimes();
    groupSameSize();
    packBlocks();
    bindBuffers();
    return true;
}

void MemoryPlanner::numberLayers() {
    int32_t next = 0;
    for (Layer* layer : net_->layers) {
        if (layer->disabled == 0 && layer->applied == 0) layer->index = next++;
    }
}

bool MemoryPlanner::isExcludedProducer(const Layer* layer) const {
    if (layer->disabled != 0 || layer->applied != 0) return true;
    // A Reshape's output shares its input's buffer, so it gets no lifetime of its own; lastRead
    // extends the input's instead.
    if (layer->type == "Reshape") return true;
    return layer->type == "MatMul" && layer->weights.empty();
}

namespace {

const Tensor* reshapeOutput(const Layer* reader) {
    if (reader == nullptr || reader->type != "Reshape" || reader->outputs.empty()) return nullptr;
    return reader->outputs[0];
}

// The largest value of own() over t and every tensor a chain of Reshapes makes
// share its buffer (next() names the Reshape output a reader leads to, or
// null). Each tensor is visited once, its result kept in memo; a Reshape that
// leads back into the chain being walked adds nothing.
template <typename Own, typename Next>
int32_t foldReshapeChain(const Tensor* root, std::unordered_map<const Tensor*, int32_t>& memo, Own own, Next next) {
    // One tensor on the current walk, with the next consumer to look at and the largest value so
    // far. The explicit stack replaces recursion, so the length of a chain does not use up the
    // call stack.
    struct Frame {
        const Tensor* t;
        size_t reader;
        int32_t value;
    };
    constexpr int32_t kWalking = INT32_MIN;
    if (auto found = memo.find(root); found != memo.end() && found->second != kWalking) return found->second;
    std::vector<Frame> stack{{root, 0, own(root)}};
    memo[root] = kWalking;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.reader < top.t->consumers.size()) {
            // The reader index advances before any descent, so the walk resumes at the next
            // consumer. The push below may move the stack's storage, so top must not be used after
            // it.
            const Tensor* out = next(top.t, top.t->consumers[top.reader++]);
            if (out == nullptr) continue;
            auto found = memo.find(out);
            if (found == memo.end()) {
                memo[out] = kWalking;
                stack.push_back({out, 0, own(out)});
            } else if (found->second != kWalking) {
                top.value = std::max(top.value, found->second);
            }
            continue;
        }
        const Frame done = top;
        memo[done.t] = done.value;
        stack.pop_back();
        if (!stack.empty()) stack.back().value = std::max(stack.back().value, done.value);
    }
    return memo[root];
}

}  // namespace

// If t is read at step 3 and by a Reshape at step 4 whose output is read at step 9, the result is
// 9. A tensor without readers gives 0, which computeLifetimes raises to its producer's own step.
int32_t MemoryPlanner::lastRead(const Tensor* t) {
    auto own = [](const Tensor* x) {
        int32_t last = 0;
        for (const Layer* reader : x->consumers)
            if (reader != nullptr) last = std::max(last, reader->index);
        return last;
    };
    auto next = [](const Tensor*, const Layer* reader) { return reshapeOutput(reader); };
    return foldReshapeChain(t, lastReads_, own, next);
}

bool MemoryPlanner::feedsOutputThroughReshape(const Tensor* t) {
    // Values are 0 or 1, so the maximum over the chain works as a logical or.
    auto own = [this](const Tensor* x) { return net_->isOutputName(x->name) ? 1 : 0; };
    // Only a Reshape's first input is the buffer its output shares.
    auto next = [](const Tensor* x, const Layer* reader) -> const Tensor* {
        if (reader == nullptr || reader->inputs.empty() || reader->inputs[0] != x) return nullptr;
        return reshapeOutput(reader);
    };
    return foldReshapeChain(t, feedsOutput_, own, next) != 0;
}

void MemoryPlanner::computeLifetimes() {
    for (const Layer* layer : net_->layers) {
        if (isExcludedProducer(layer)) continue;
        for (const Tensor* t : layer->outputs) {
            if (t == nullptr) continue;
            if (net_->isOutputName(t->name)) continue;
            // An in-place layer on a network input writes it, but the caller
            // filled that buffer before the plan: it must keep it.
            if (net_->isInputName(t->name)) continue;
            // A network output reached through Reshapes is this tensor's
            // buffer: sharing it would let later layers overwrite the result.
            if (feedsOutputThroughReshape(t)) continue;
            const int32_t last = std::max(layer->index, lastRead(t));
            auto found = lifetimes.find(t->name);
            if (found != lifetimes.end()) {
                // Several layers may write one name, as when an activation runs in place. The
                // first step stays that of the earliest writer, and only the end can grow.
                found->second.last = std::max(found->second.last, last);
                continue;
            }
            TensorLifetime life;
            life.bytes = static_cast<int64_t>(t->count) * (fp16Plan_ != 0 ? 2 : 4);
            life.first = layer->index;
            life.last = last;
            lifetimes.emplace(t->name, life);
        }
    }
}

MemoryBlock MemoryPlanner::makeBlock(const std::string& tensorName, const TensorLifetime& life) {
    MemoryBlock block;
    block.first = life.first;
    block.last = life.last;
    block.bytes = life.bytes;
    block.name = tensorName;
    block.members.emplace(tensorName, 0);
    return block;
}

// Puts each tensor into the first block of the same size whose span it does not overlap. A block's
// span also covers the gaps between its members: [0,1] and [4,5] make [0,5], so a tensor living in
// [2,3] needs another block. Sorting by falling size lets packBlocks look only at later blocks for
// ones that fit inside.
void MemoryPlanner::groupSameSize() {
    for (auto it = lifetimes.rbegin(); it != lifetimes.rend(); ++it) {
        const TensorLifetime& life = it->second;
        bool placed = false;
        for (MemoryBlock& block : blocks) {
            if (block.bytes != life.bytes || overlaps(life.first, life.last, block.first, block.last)) continue;
            block.members.emplace(it->first, 0);
            block.first = std::min(block.first, life.first);
            block.last = std::max(block.last, life.last);
            placed = true;
            break;
        }
        if (!placed) blocks.push_back(makeBlock(it->first, life));
    }
    std::stable_sort(blocks.begin(), blocks.end(), compareBlockBytes);
    // The owner is fixed here, while every member is at offset 0. Packing may add names that sort
    // earlier but lie at other offsets.
    for (MemoryBlock& block : blocks) block.name = block.members.begin()->first;
}

// Fills a block with later ones that are not live during its original span. They lie side by side,
// so they may overlap each other in time. In a 1000-byte base, a 300-byte block goes to offset 0
// and uses 320, leaving 680, and a 200-byte block then goes to offset 320.
void MemoryPlanner::packBlocks() {
    for (size_t b = 0; b < blocks.size(); ++b) {
        MemoryBlock& base = blocks[b];
        if (base.members.empty()) continue;
        const int32_t first = base.first;
        const int32_t last = base.last;
        int32_t spanFirst = first, spanLast = last;
        int64_t room = base.bytes;
        int64_t used = 0;
        for (size_t k = b + 1; k < blocks.size() && room > 0; ++k) {
            MemoryBlock& other = blocks[k];
            if (other.members.empty() || overlaps(other.first, other.last, first, last)) continue;
            const int64_t offset = roundUp64(used);
            if (other.bytes > room) continue;
            // The other block has not been a base yet, so its members all start at 0 and one
            // offset serves them all.
            for (const auto& member : other.members) base.members[member.first] = offset;
            spanFirst = std::min(spanFirst, other.first);
            spanLast = std::max(spanLast, other.last);
            room -= roundUp64(other.bytes);
            used += roundUp64(other.bytes);
            // The emptied block stays in the vector so that indices hold; empty blocks are skipped
            // from here on.
            other = MemoryBlock();
        }
        base.first = spanFirst;
        base.last = spanLast;
    }
}

void MemoryPlanner::bindBuffers() {
    const int64_t elementSize = fp16Plan_ != 0 ? 2 : 4;
    for (const MemoryBlock& block : blocks) {
        if (block.members.empty()) continue;
        Tensor& owner = net_->blobs[block.name];
        char* base =
            fp16Plan_ != 0 ? reinterpret_cast<char*>(owner.fp16Data(0)) : reinterpret_cast<char*>(owner.fp32Data(0));
        // An owner whose buffer cannot hold the block leaves its members alone.
        if (base == nullptr || static_cast<int64_t>(owner.bufferLength()) * elementSize < block.bytes) continue;
        for (const auto& member : block.members) {
            if (member.first == block.name) continue;
            Tensor& t = net_->blobs[member.first];
            const int slotIndex = fp16Plan_ != 0 ? kDataFp16 : kDataFp32;
            void*& slot = t.slot(slotIndex);
            // Only memory the tensor holds itself is freed. The view flag is tested before it is
            // set, so a pointer into an owner's buffer is not freed here on a later bind.
            if (slot != nullptr && t.borrowed[slotIndex] == 0 && t.view == 0) alignedFree(slot);
            t.view = 1;
            slot = base + member.second;
            t.borrowed[slotIndex] = 0;
        }
    }
}

}  // namespace ZAI_NS
