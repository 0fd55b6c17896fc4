"""Loads one of the repository's scripts, which have no .py ending, as a module its tests can call."""

import importlib.machinery
import importlib.util
import os

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")


def load_script(file_name, module_name):
    loader = importlib.machinery.SourceFileLoader(module_name, os.path.join(SCRIPTS, file_name))
    found = importlib.util.spec_from_loader(module_name, loader)
    module = importlib.util.module_from_spec(found)
    loader.exec_module(module)
    return module
