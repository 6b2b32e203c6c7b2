// The record class machinery: one generic Python class per record struct, made from the
// struct's field table (records/record_table.h): the heap type, the no-argument constructor, a
// getter and setter per field, `to_dict`, `__str__`, the borrow checks and deallocation.
//
// Include this only where an area's classes are instantiated, once each:
//
//     template struct tavrix::py::RecordType<records::StockInfo>;
//
// Every other file uses py/record_object.h, which declares RecordType and links to these.
#pragma once

#include "py/record_object.h"
#include "py/record_memory.h"

namespace tavrix::py {

template <Record T>
class RecordClass {
public:
    using Object = RecordObject<T>;
    static constexpr auto table = T::fields();
    static constexpr std::size_t entry_count = std::tuple_size_v<decltype(table)>;
    static constexpr std::size_t size = field_count<T>;  // attributes: a run counts each element
    static constexpr RecordOptions options = record_options<T>();


    // The class, built on first use and kept for the process; ErrorAlreadySet if it cannot be.
    static PyTypeObject* type() {
        if (type_ == nullptr) {
            PyTypeObject* built = build();
            // Building runs Python code; keep the class that was stored first.
            if (type_ == nullptr) {
                type_ = built;
            } else {
                Py_DECREF(built);
            }
        }
        return type_;
    }

    // The class for an entry that cannot report the build's own error.
    static PyTypeObject* type_for_entry() {
        if (type_ != nullptr) return type_;
        try {
            return type();
        } catch (const ErrorAlreadySet&) {
            detail::fail_type_object(T::py_name);
        }
    }

    static Object* object_of(PyObject* self) noexcept { return record_object_of<T>(self); }

    // The one dict-making routine of the class: serves its `to_dict` and every parent's.
    static Ref dict_of(const T& record) {
        PyObject* const* keys = dict_keys();
        Ref dict = Ref::steal(PyDict_New());
        std::size_t index = 0;
        for_each_attribute<T>(record, [&](const char* name, const auto& member) {
            try {
                Ref value = dict_value(member);
                if (PyDict_SetItem(dict.get(), keys[index], value.get()) != 0) throw ErrorAlreadySet{};
            } catch (const ErrorAlreadySet&) {
                detail::fail_dict_item(dict_key(name));
            }
            ++index;
        });
        return dict;
    }

private:
    static inline PyTypeObject* type_ = nullptr;
    static inline PyObject* keys_[size > 0 ? size : 1] = {};
    static inline bool keys_ready_ = false;
    static inline KeptBlocks kept_{sizeof(Object)};

    template <class M>
    static Ref dict_value(const M& value) {
        if constexpr (Record<M>) {
            return RecordClass<M>::dict_of(value);
        } else if constexpr (detail::is_vector<M>::value) {
            Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(value.size())));
            for (std::size_t i = 0; i < value.size(); ++i) {
                PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), dict_value(value[i]).release());
            }
            return list;
        } else {
            return to_python(value);
        }
    }

    // The interned `to_dict` keys, made once.
    static PyObject* const* dict_keys() {
        if (!keys_ready_) {
            static constexpr auto names = attribute_names<T>();
            for (std::size_t index = 0; index < size; ++index) {
                if (keys_[index] == nullptr) keys_[index] = intern_or_fault(dict_key(names[index]));
            }
            keys_ready_ = true;
        }
        return keys_;
    }

    static PyObject* intern_or_fault(const char* key) {
        PyObject* interned = detail::intern_key(key);
        if (interned == nullptr) detail::fail_dict_item(key);
        return interned;
    }

    static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
        return guarded([&]() -> Ref {
            detail::check_no_arguments(T::py_name, args, kwargs);
            return allocate_record<T>(type, T{});
        });
    }

    // The object's memory, from the class's kept blocks (py/record_memory.h). The caller
    // constructs the whole object: the header here, the record and borrow word in
    // allocate_record.
    static PyObject* tp_alloc(PyTypeObject* type, Py_ssize_t) noexcept {
        void* block = kept_.take();
        if (block == nullptr) return PyErr_NoMemory();
        return PyObject_Init(static_cast<PyObject*>(block), type);
    }

    static void tp_free(void* self) noexcept { kept_.give(self); }

    // Frees the record's texts and lists, then the object, then the object's hold on its
    // class. Nothing here can fail; a fault would end the process (noexcept).
    static void tp_dealloc(PyObject* self) noexcept {
        PyTypeObject* type = Py_TYPE(self);
        object_of(self)->value().~T();
        type->tp_free(self);
        Py_DECREF(type);
    }

    static PyObject* tp_str(PyObject* self) {
        return guarded([self]() -> Ref {
            Object* o = object_of(self);
            std::string text;
            {
                SharedBorrow borrow(o->borrow);
                text = record_str(o->value());
            }
            return to_python(text);
        });
    }

    static PyObject* to_dict_method(PyObject* self, PyObject*) {
        return guarded([self]() -> Ref {
            Object* o = object_of(self);
            SharedBorrow borrow(o->borrow);
            return dict_of(o->value());
        });
    }

    template <std::size_t I>
    static PyObject* get_field(PyObject* self, void*) {
        return guarded([self]() -> Ref {
            Object* o = object_of(self);
            SharedBorrow borrow(o->borrow);
            return to_python(o->value().*(std::get<I>(table).member));
        });
    }

    template <std::size_t I>
    static int set_field(PyObject* self, PyObject* value, void*) {
        return guarded_status([self, value] {
            if (value == nullptr) detail::raise_delete_attribute();
            using M = typename std::remove_cvref_t<decltype(std::get<I>(table))>::value_type;
            // Converted completely (Python code may run) before the record is touched.
            M converted = extract_argument<M>(value, "value");
            Object* o = object_of(self);
            ExclusiveBorrow borrow(o->borrow);
            o->value().*(std::get<I>(table).member) = std::move(converted);
        });
    }

    // A run's elements share one getter and one setter; the descriptor's closure carries
    // the element index.
    static std::size_t run_index(void* closure) noexcept { return reinterpret_cast<std::uintptr_t>(closure); }

    template <std::size_t I>
    static PyObject* get_run_element(PyObject* self, void* closure) {
        return guarded([self, closure]() -> Ref {
            Object* o = object_of(self);
            SharedBorrow borrow(o->borrow);
            return to_python((o->value().*(std::get<I>(table).member))[run_index(closure)]);
        });
    }

    template <std::size_t I>
    static int set_run_element(PyObject* self, PyObject* value, void* closure) {
        return guarded_status([self, value, closure] {
            if (value == nullptr) detail::raise_delete_attribute();
            using E = typename std::remove_cvref_t<decltype(std::get<I>(table))>::element_type;
            // Converted completely (Python code may run) before the record is touched.
            E converted = extract_argument<E>(value, "value");
            Object* o = object_of(self);
            ExclusiveBorrow borrow(o->borrow);
            (o->value().*(std::get<I>(table).member))[run_index(closure)] = std::move(converted);
        });
    }

    template <std::size_t I>
    static void add_getset(std::array<PyGetSetDef, size + 1>& out, std::size_t& k) {
        const auto& entry = std::get<I>(table);
        if constexpr (RunEntry<std::remove_cvref_t<decltype(entry)>>) {
            for (std::size_t i = 0; i < entry.count; ++i) {
                out[k++] = PyGetSetDef{entry.names[i], &get_run_element<I>, &set_run_element<I>, nullptr,
                                       reinterpret_cast<void*>(static_cast<std::uintptr_t>(i))};
            }
        } else {
            out[k++] = PyGetSetDef{entry.name, &get_field<I>, &set_field<I>, nullptr, nullptr};
        }
    }

    template <std::size_t... I>
    static std::array<PyGetSetDef, size + 1> make_getset(std::index_sequence<I...>) {
        std::array<PyGetSetDef, size + 1> out{};
        std::size_t k = 0;
        (add_getset<I>(out, k), ...);
        out[k] = PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr};
        return out;
    }

    static PyTypeObject* build() {
        // The interpreter keeps pointers into these (the name, methods and attribute
        // descriptors) for the life of the class, so they live as long as the process.
        static const std::string spec_name = std::string("builtins.") + T::py_name;
        static const std::string doc = options.signature_doc ? std::string(T::py_name) + "()\n--\n\n" : std::string();
        static PyMethodDef methods[] = {
            {"to_dict", reinterpret_cast<PyCFunction>(&to_dict_method), METH_NOARGS, "to_dict($self)\n--\n\n"},
            {nullptr, nullptr, 0, nullptr},
        };
        static std::array<PyGetSetDef, size + 1> getset = make_getset(std::make_index_sequence<entry_count>{});

        std::vector<PyType_Slot> slots;
        slots.push_back({Py_tp_alloc, reinterpret_cast<void*>(&tp_alloc)});
        slots.push_back({Py_tp_free, reinterpret_cast<void*>(&tp_free)});
        slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&tp_dealloc)});
        slots.push_back({Py_tp_doc, const_cast<char*>(doc.c_str())});
        if constexpr (options.constructor) slots.push_back({Py_tp_new, reinterpret_cast<void*>(&tp_new)});
        if constexpr (options.to_dict_and_str) {
            slots.push_back({Py_tp_str, reinterpret_cast<void*>(&tp_str)});
            slots.push_back({Py_tp_methods, methods});
        }
        if constexpr (size > 0) slots.push_back({Py_tp_getset, getset.data()});
        slots.push_back({0, nullptr});

        // Default flags only: not a base type, no instance dict, no weak references. Records
        // hold texts, numbers and vectors, never a PyObject*, so an instance can never be part
        // of a reference cycle: the class takes no part in cyclic GC (no Py_TPFLAGS_HAVE_GC).
        PyType_Spec spec{spec_name.c_str(), static_cast<int>(sizeof(Object)), 0, Py_TPFLAGS_DEFAULT, slots.data()};
        return detail::create_heap_type(&spec, options.constructor);
    }
};

template <Record T>
PyTypeObject* RecordType<T>::get() {
    return RecordClass<T>::type();
}

template <Record T>
PyTypeObject* RecordType<T>::for_entry() {
    return RecordClass<T>::type_for_entry();
}

}  // namespace tavrix::py
