"""The example notebooks run from top to bottom in a real kernel (nbclient),
and are kept in the repository without outputs."""

from pathlib import Path

import pytest

NOTEBOOKS = sorted((Path(__file__).resolve().parent.parent / "examples" / "notebooks")
                   .glob("*.ipynb"))


def test_there_are_example_notebooks():
    assert {path.name for path in NOTEBOOKS} >= {
        "first-look.ipynb", "patterns-and-rule-files.ipynb", "exploring-lambda.ipynb",
        "dask-sweep.ipynb"}


@pytest.mark.parametrize("path", NOTEBOOKS, ids=lambda path: path.stem)
def test_a_notebook_runs_without_error_and_is_stored_without_outputs(path):
    nbformat = pytest.importorskip("nbformat")
    nbclient = pytest.importorskip("nbclient")
    notebook = nbformat.read(path, as_version=4)
    code = [cell for cell in notebook.cells if cell.cell_type == "code"]
    assert all(cell.outputs == [] and cell.execution_count is None for cell in code), \
        "outputs are stripped in the repository"
    client = nbclient.NotebookClient(notebook, timeout=600, kernel_name="python3",
                                     resources={"metadata": {"path": str(path.parent)}})
    client.execute()  # raises CellExecutionError, with the cell and its traceback
    errors = [output for cell in code for output in cell.outputs
              if output.output_type == "error"]
    assert errors == []
    assert all(cell.execution_count for cell in code)


@pytest.mark.parametrize("name", ["first-look.ipynb", "exploring-lambda.ipynb"])
def test_a_notebook_with_a_live_viewer_leaves_it_running_after_run_all(name):
    # A newcomer runs all cells and scrolls back up: the viewer must still play.
    nbformat = pytest.importorskip("nbformat")
    notebook = nbformat.read(NOTEBOOKS[0].parent / name, as_version=4)
    code = "\n".join(cell.source for cell in notebook.cells if cell.cell_type == "code")
    assert "Viewer(" in code or ".viewer(" in code
    assert ".close()" not in code


EXAMPLES = NOTEBOOKS[0].parent.parent


def test_no_example_reads_a_file_beside_it():
    # Their data comes with the package, so that a copy runs anywhere.
    for path in NOTEBOOKS + sorted(EXAMPLES.glob("*.py")):
        text = path.read_text(encoding="utf-8")
        assert "../" not in text and "__file__" not in text, path.name


def test_the_examples_find_their_data_wherever_they_are_copied(tmp_path):
    nbformat = pytest.importorskip("nbformat")
    nbclient = pytest.importorskip("nbclient")
    import shutil
    import subprocess
    import sys
    copy = tmp_path / "patterns-and-rule-files.ipynb"
    shutil.copyfile(EXAMPLES / "notebooks" / copy.name, copy)
    notebook = nbformat.read(copy, as_version=4)
    nbclient.NotebookClient(notebook, timeout=600, kernel_name="python3",
                            resources={"metadata": {"path": str(tmp_path)}}).execute()
    first = next(cell for cell in notebook.cells if cell.cell_type == "code")
    assert "'B3/S23'" in first.outputs[0]["data"]["text/plain"]
    script = tmp_path / "life_glider_gun.py"
    shutil.copyfile(EXAMPLES / script.name, script)
    result = subprocess.run([sys.executable, script.name, "--generations", "30"],
                            cwd=tmp_path, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    assert "Gosper glider gun (B3/S23)" in result.stdout
