import tavrix_native


def test_module_imports():
    assert tavrix_native.__name__ == "tavrix_native"
