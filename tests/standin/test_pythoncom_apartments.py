import threading

import pytest

import pythoncom


def test_a_thread_enters_and_leaves_its_own_apartment():
    def work():
        pythoncom.CoInitialize()
        depth = pythoncom.apartment_depth()
        pythoncom.CoUninitialize()
        return depth

    depths = []
    thread = threading.Thread(target=lambda: depths.append(work()))
    thread.start()
    thread.join()

    assert depths == [1]
    assert pythoncom.apartment_depth() == 0  # the main thread never entered
    assert pythoncom.events() == [(thread.ident, "enter"), (thread.ident, "leave")]


def test_apartments_nest_per_thread():
    pythoncom.CoInitialize()
    pythoncom.CoInitialize()
    assert pythoncom.apartment_depth() == 2
    pythoncom.CoUninitialize()
    assert pythoncom.apartment_depth() == 1
    pythoncom.CoUninitialize()
    me = threading.get_ident()
    assert pythoncom.events() == [(me, "enter")] * 2 + [(me, "leave")] * 2


def test_leaving_without_entering_is_a_com_error():
    with pytest.raises(pythoncom.com_error) as caught:
        pythoncom.CoUninitialize()
    assert isinstance(caught.value, Exception)
    assert caught.value.hresult == pythoncom.CO_E_NOTINITIALIZED
    assert pythoncom.events() == []


def test_an_apartment_keeps_its_mode():
    pythoncom.CoInitializeEx(pythoncom.COINIT_MULTITHREADED)
    with pytest.raises(pythoncom.com_error):
        pythoncom.CoInitialize()
    pythoncom.CoUninitialize()
    pythoncom.CoInitialize()
    assert pythoncom.apartment_depth() == 1


def test_the_log_is_complete_under_concurrency():
    count, rounds = 8, 200
    barrier = threading.Barrier(count)

    def work():
        barrier.wait()
        for _ in range(rounds):
            pythoncom.CoInitialize()
            pythoncom.CoUninitialize()

    threads = [threading.Thread(target=work) for _ in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    log = pythoncom.events()
    for thread in threads:
        actions = [action for ident, action in log if ident == thread.ident]
        assert actions == ["enter", "leave"] * rounds


def test_clear_events_empties_the_log():
    pythoncom.CoInitialize()
    pythoncom.clear_events()
    assert pythoncom.events() == []
    pythoncom.CoUninitialize()
    assert [action for _, action in pythoncom.events()] == ["leave"]
