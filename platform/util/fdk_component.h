#pragma once
// The utility layer's component class: the common base of the families'
// document and printout components. The service core holds such components
// only to hand them back to the family that made them, and frees them.
namespace platform {

class TFdkComponent {
  public:
    virtual ~TFdkComponent() = default;
};

}  // namespace platform
