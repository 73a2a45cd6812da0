"""The toolkit's layout: its public names import from the package, and no two
of its modules import each other, directly or through others."""

import ast
import importlib
import pathlib

import tessomat

PACKAGE = pathlib.Path(tessomat.__file__).parent


def _module_name(path: pathlib.Path) -> str:
    parts = ("tessomat",) + path.relative_to(PACKAGE).with_suffix("").parts
    return ".".join(parts[:-1] if parts[-1] == "__init__" else parts)


def _imports(path: pathlib.Path, name: str, known: set) -> set:
    """The toolkit modules that `path` imports anywhere, inside functions too."""
    package = name if path.name == "__init__.py" else name.rpartition(".")[0]
    found = set()
    for node in ast.walk(ast.parse(path.read_text())):
        if isinstance(node, ast.ImportFrom):
            base = package.split(".")
            if node.level:
                base = base[:len(base) - node.level + 1]
                target = ".".join(base + ([node.module] if node.module else []))
            else:
                target = node.module or ""
            for alias in node.names:
                # "from . import engine" names a module; "from .x import f" a name in x.
                candidate = f"{target}.{alias.name}"
                found.add(candidate if candidate in known else target)
        elif isinstance(node, ast.Import):
            found.update(alias.name for alias in node.names)
    return {module for module in found if module in known and module != name}


def test_no_module_imports_itself_through_others():
    paths = {_module_name(path): path for path in PACKAGE.rglob("*.py")}
    graph = {name: _imports(path, name, set(paths)) for name, path in paths.items()}
    # A package imports its own modules to re-export their names; that is no cycle.
    graph = {name: {m for m in edges if not (m.startswith(name + ".") and
                                             paths[name].name == "__init__.py")}
             for name, edges in graph.items()}
    cycles = []
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for following in sorted(graph[node]):
            if state.get(following) == "open":
                cycles.append(trail[trail.index(following):] + [following])
            elif following not in state:
                visit(following, trail + [following])
        state[node] = "done"

    for name in sorted(graph):
        if name not in state:
            visit(name, [name])
    assert cycles == []


def test_documented_names_import():
    namespace = {}
    exec("from tessomat import *", namespace)  # pylint: disable=exec-used
    missing = [name for name in tessomat.__all__ if name not in namespace]
    assert missing == []
    assert callable(importlib.import_module("tessomat.cli").main)
