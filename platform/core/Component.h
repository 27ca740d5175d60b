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

 private:
  std::string name_;
};
