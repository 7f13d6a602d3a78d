#pragma once
// The owning list of the document model: items live on the heap, so a
// reference returned by New stays valid while later items are appended, and a
// copy of the list copies every item (the copy shares nothing with its source).
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

namespace dfe {

template <typename T>
class ColecaoItens {
    using Vetor = std::vector<std::unique_ptr<T>>;

  public:
    using value_type = T;

    ColecaoItens() = default;
    ColecaoItens(const ColecaoItens& o) { Assign(o); }
    ColecaoItens& operator=(const ColecaoItens& o) {
        if (this != &o) Assign(o);
        return *this;
    }
    ColecaoItens(ColecaoItens&&) noexcept = default;
    ColecaoItens& operator=(ColecaoItens&&) noexcept = default;
    ~ColecaoItens() = default;

    // Appends an item with its defaults and returns it.
    T& New() {
        itens_.push_back(std::make_unique<T>());
        return *itens_.back();
    }
    T& Add() { return New(); }

    int Count() const { return static_cast<int>(itens_.size()); }
    bool Vazia() const { return itens_.empty(); }

    // Index from 0; an index outside the list raises std::out_of_range.
    T& Items(int i) { return *itens_.at(Indice(i)); }
    const T& Items(int i) const { return *itens_.at(Indice(i)); }
    T& GetItem(int i) { return Items(i); }
    const T& GetItem(int i) const { return Items(i); }
    T& operator[](int i) { return Items(i); }
    const T& operator[](int i) const { return Items(i); }
    // Replaces the item at an index with a copy of `item`.
    void SetItems(int i, const T& item) { *itens_.at(Indice(i)) = item; }

    void Clear() { itens_.clear(); }
    void Delete(int i) {
        const std::size_t k = Indice(i);
        if (k >= itens_.size()) throw std::out_of_range("ColecaoItens::Delete");
        itens_.erase(itens_.begin() + static_cast<std::ptrdiff_t>(k));
    }

    // Clears the list, then appends a copy of each source item in order.
    void Assign(const ColecaoItens& o) {
        if (this == &o) return;
        Vetor novos;
        novos.reserve(o.itens_.size());
        for (const auto& item : o.itens_) novos.push_back(std::make_unique<T>(*item));
        itens_ = std::move(novos);
    }

    template <typename V, typename It>
    class Iterador {
      public:
        using difference_type = std::ptrdiff_t;
        using value_type = T;
        Iterador() = default;
        explicit Iterador(It it) : it_(it) {}
        V& operator*() const { return **it_; }
        V* operator->() const { return it_->get(); }
        Iterador& operator++() {
            ++it_;
            return *this;
        }
        Iterador operator++(int) {
            Iterador c = *this;
            ++it_;
            return c;
        }
        bool operator==(const Iterador& o) const { return it_ == o.it_; }

      private:
        It it_{};
    };
    using iterator = Iterador<T, typename Vetor::iterator>;
    using const_iterator = Iterador<const T, typename Vetor::const_iterator>;

    iterator begin() { return iterator(itens_.begin()); }
    iterator end() { return iterator(itens_.end()); }
    const_iterator begin() const { return const_iterator(itens_.begin()); }
    const_iterator end() const { return const_iterator(itens_.end()); }

  private:
    static std::size_t Indice(int i) {
        return i < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(i);
    }
    Vetor itens_;
};

}  // namespace dfe
