#pragma once
// SList: a doubly linked list of heap nodes, each holding its neighbours and
// one payload. The list keeps head, tail and count. Append is virtual so that
// a list class can do more when a node joins; lookups scan from the head;
// removing unlinks one node and frees it; clearing and destruction free
// every node. A list owns its nodes and cannot be copied: a copy would free
// the same nodes twice.
#include <cstddef>
#include <utility>

namespace qor::usb {

template <typename T>
class SList {
 public:
  struct Node {
    Node* next;
    Node* previous;
    T payload;
  };

  SList() = default;
  virtual ~SList() { clear(); }
  SList(const SList&) = delete;
  SList& operator=(const SList&) = delete;

  // Adds a node with `payload` at the tail and returns it.
  virtual Node* Append(T payload) {
    Node* node = new Node{nullptr, tail_, std::move(payload)};
    if (tail_)
      tail_->next = node;
    else
      head_ = node;
    tail_ = node;
    ++count_;
    return node;
  }

  // The first node, from the head, whose payload satisfies `match`; null
  // when none does.
  template <typename Match>
  Node* find(Match match) const {
    for (Node* node = head_; node; node = node->next)
      if (match(node->payload)) return node;
    return nullptr;
  }

  // Unlinks `node`, which must belong to this list, and frees it.
  void remove(Node* node) {
    if (node->previous)
      node->previous->next = node->next;
    else
      head_ = node->next;
    if (node->next)
      node->next->previous = node->previous;
    else
      tail_ = node->previous;
    --count_;
    delete node;
  }

  void clear() {
    Node* node = head_;
    while (node) {
      Node* next = node->next;
      delete node;
      node = next;
    }
    head_ = tail_ = nullptr;
    count_ = 0;
  }

  Node* head() const { return head_; }
  Node* tail() const { return tail_; }
  std::size_t count() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  std::size_t count_ = 0;
};

}  // namespace qor::usb
