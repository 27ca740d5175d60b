#pragma once
// A named, non-visual part of a form, owned by the form and destroyed with it.

#include <string>
#include <utility>

class TComponent {
 public:
  explicit TComponent(std::string name) : name_(std::move(name)) {}
  virtual ~TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const noexcept { return name_; }

  // The clean-up's explicit step before destruction: gives back what can fail to go, and throws
  // when it fails; the destructor then ends the rest quietly.
  virtual void ReleaseHandles() {}

 private:
  std::string name_;
};
