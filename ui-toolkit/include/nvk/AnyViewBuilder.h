#pragma once
// Type erasure of a view model and the view that shows it. A template
// names three types: what a view model is made from (ViewModelParams),
// what a view is made from besides the view model (ViewParams), and the
// interface the view model is kept under (ViewModelProtocol):
//
//   struct RowTemplate {
//       using ViewModelParams = int;
//       using ViewParams = bool;
//       using ViewModelProtocol = std::shared_ptr<RowModelInterface>;
//   };
//
// An AnyViewBuilder makes AnyViewModels; an AnyViewModel makes the view.
// AnyViewModels are immutable, compared and hashed by the identity of
// their view-model object, and keep that object alive. Their functions
// are main-actor functions.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "nvk/ViewExtensions.h"
#include "nvk/ui/Containers.h"
#include "nvk/ui/View.h"

namespace nvk {

template <class T>
concept ViewTemplate = requires {
    typename T::ViewModelParams;
    typename T::ViewParams;
    typename T::ViewModelProtocol;
};

template <ViewTemplate Template>
class AnyViewModel {
public:
    using ViewParams = typename Template::ViewParams;
    using ViewModelProtocol = typename Template::ViewModelProtocol;

    // `factory` is called with the object and the view parameters; with
    // `tagged`, the view gets the object's identity, so a view for a new
    // object is a new view (its state starts afresh).
    template <class Object, class Factory>
    static std::shared_ptr<const AnyViewModel> create(std::shared_ptr<Object> object, ViewModelProtocol viewModel,
                                                    bool tagged, Factory factory) {
        const void* identifier = object.get();
        auto makeView = [object, tagged, identifier, factory = std::move(factory)](const ViewParams& params) {
            ui::View view(factory(object, params));
            return ui::AnyView(std::move(view) |
                               applyIf(tagged, [identifier](ui::View v) { return std::move(v) | ui::id(identifier); }));
        };
        return std::shared_ptr<const AnyViewModel>(new AnyViewModel(identifier, std::move(viewModel), std::move(makeView)));
    }

    const ViewModelProtocol viewModel;
    const std::function<ui::AnyView(const ViewParams&)> make;
    // The identity of the view-model object.
    const void* const identifier;

        const void* id() const { return identifier; }

    friend bool operator==(const AnyViewModel& a, const AnyViewModel& b) { return a.identifier == b.identifier; }
    std::size_t hashValue() const { return std::hash<const void*>{}(identifier); }

private:
    AnyViewModel(const void* id, ViewModelProtocol vm, std::function<ui::AnyView(const ViewParams&)> makeView)
        : viewModel(std::move(vm)), make(std::move(makeView)), identifier(id) {}
};

template <ViewTemplate Template>
struct AnyViewBuilder {
    using ViewModelParams = typename Template::ViewModelParams;
    using ViewModelProtocol = typename Template::ViewModelProtocol;

    std::function<std::shared_ptr<const AnyViewModel<Template>>(const ViewModelParams&)> make;

    // `maker` makes the view-model object (a shared_ptr), `convert` turns
    // it into the interface value, `factory` makes the view from the object
    // and the view parameters.
    template <class Maker, class Convert, class Factory>
    AnyViewBuilder(Maker maker, Convert convert, bool tagged, Factory factory)
        : make([maker = std::move(maker), convert = std::move(convert), tagged,
                factory = std::move(factory)](const ViewModelParams& params) {
              auto object = maker(params);
              return AnyViewModel<Template>::create(object, convert(object), tagged, factory);
          }) {}

    // For templates whose interface is itself a shared object: the maker
    // returns it, and it is both the object and the view model.
    template <class Maker, class Factory>
    static AnyViewBuilder initWithObjectViewModel(Maker maker, bool tagged, Factory factory) {
        return AnyViewBuilder(std::move(maker), [](const ViewModelProtocol& vm) { return vm; }, tagged, std::move(factory));
    }
};

}  // namespace nvk

template <nvk::ViewTemplate T>
struct std::hash<nvk::AnyViewModel<T>> {
    std::size_t operator()(const nvk::AnyViewModel<T>& m) const { return m.hashValue(); }
};
