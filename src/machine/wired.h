#pragma once
// A part the machine always has: made from a reference, so it is never
// null, and rewired only to another real part.

template <class T>
class Wired {
 public:
  Wired(T& part) : part_(&part) {}  // NOLINT(google-explicit-constructor): wired from the part itself
  Wired& operator=(T& part) {
    part_ = &part;
    return *this;
  }
  T& operator*() const { return *part_; }
  T* operator->() const { return part_; }
  T* get() const { return part_; }

 private:
  T* part_;
};
