#pragma once
// A small map that keeps its keys in insertion order. Used for the ID-keyed maps of the records
// (group IDs, admin groups, device maps), whose order is the order the backend sent.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace zarvo {

template <typename V>
class OrderedMap {
public:
    using value_type = std::pair<std::string, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;
    using iterator = typename std::vector<value_type>::iterator;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<value_type> items)
    {
        for (const auto &item : items)
            set(item.first, item.second);
    }

    // Inserts a new key at the end, or replaces the value of an existing key in place.
    void set(const std::string &key, V value)
    {
        auto it = findIt(key);
        if (it != _items.end())
            it->second = std::move(value);
        else
            _items.emplace_back(key, std::move(value));
    }

    bool contains(const std::string &key) const { return findIt(key) != _items.end(); }
    const V *find(const std::string &key) const
    {
        auto it = findIt(key);
        return it == _items.end() ? nullptr : &it->second;
    }
    V *find(const std::string &key)
    {
        auto it = findIt(key);
        return it == _items.end() ? nullptr : &it->second;
    }
    bool erase(const std::string &key)
    {
        auto it = findIt(key);
        if (it == _items.end())
            return false;
        _items.erase(it);
        return true;
    }
    std::vector<std::string> keys() const
    {
        std::vector<std::string> out;
        out.reserve(_items.size());
        for (const auto &item : _items)
            out.push_back(item.first);
        return out;
    }

    std::size_t size() const { return _items.size(); }
    bool empty() const { return _items.empty(); }
    void clear() { _items.clear(); }
    const_iterator begin() const { return _items.begin(); }
    const_iterator end() const { return _items.end(); }
    iterator begin() { return _items.begin(); }
    iterator end() { return _items.end(); }

    bool operator==(const OrderedMap &other) const = default;

private:
    auto findIt(const std::string &key) const
    {
        return std::find_if(_items.begin(), _items.end(), [&](const value_type &v) { return v.first == key; });
    }
    auto findIt(const std::string &key)
    {
        return std::find_if(_items.begin(), _items.end(), [&](const value_type &v) { return v.first == key; });
    }

    std::vector<value_type> _items;
};

}  // namespace zarvo
