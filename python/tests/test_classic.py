"""scan, fit and read_result against the classic programs and the pinned report."""

import shutil

import numpy as np
import pytest

import nucdef

SCAN_KEYS = ["beta2", "omega", "Ec", "Ecoul", "Esky_plus_Ec", "Ecoul_minus_Ec", "R_p", "R_n"]


def fixed(value, width):
    """A value as nucdef prints it: 4 decimals right-justified, asterisks when too wide."""
    text = f"{value:{width}.4f}"
    return text if len(text) <= width else "*" * width


def report_rows(rows):
    """The data rows of a RESULT.DAT for the scan's rows."""
    widths = [9, 9, 12, 12, 12, 12]
    keys = SCAN_KEYS[:6]
    return [" " + "".join(fixed(rows[k][i], w) for k, w in zip(keys, widths))
            for i in range(len(rows["beta2"]))]


def test_lead208_equals_pinned_report_and_command(tmp_path, lead208_files, shipped_params, run_program):
    params, pinned = lead208_files
    pinned_lines = pinned.read_text().splitlines()
    rows = nucdef.scan(208, 82, params)
    assert list(rows) == SCAN_KEYS and all(len(rows[k]) == 11 for k in SCAN_KEYS)
    assert report_rows(rows) == pinned_lines[6:]

    # The command on the shipped table, in a directory of its own.
    shutil.copy(shipped_params, tmp_path / "DENSPARA.SKM")
    done = run_program("nucdef", cwd=tmp_path, stdin="208 82\n")
    assert done.returncode == 0, done.stderr
    report = (tmp_path / "RESULT.DAT").read_text().splitlines()
    assert report_rows(nucdef.scan(208, 82, shipped_params)) == report[6:]

    # read_result gives the printed values; the scan rounds to them.
    printed = nucdef.read_result(pinned)
    assert (printed["A"], printed["Z"]) == (208, 82)
    for key in SCAN_KEYS[:6]:
        np.testing.assert_array_equal(printed[key], np.round(rows[key], 4))


def test_scan_bits_do_not_depend_on_threads_or_where_parameters_come_from(lead208_files):
    params, _ = lead208_files
    one = nucdef.scan(208, 82, params, jobs=1)
    two = nucdef.scan(208, 82, params, jobs=2)
    # The same parameters as a record instead of a file.
    record = nucdef.FitRecord(A=208, Z=82, N=126, a_p=0.3685, R_p=6.8356, a_n=0.4611, R_n=6.9086,
                              rms_p=0.0, rms_n=0.0, E=0.0, steps=0, evaluations=0, line="")
    direct = nucdef.scan(208, 82, record, jobs=2)
    for key in SCAN_KEYS:
        assert one[key].tobytes() == two[key].tobytes() == direct[key].tobytes(), key
    # The radius fits keep the normalisation: the sixth row is spherical to 1e-8,
    # so its radii are the file's.
    assert one["R_p"][5] == pytest.approx(6.8356, abs=1e-6)
    assert one["R_n"][5] == pytest.approx(6.9086, abs=1e-6)


def test_default_parameter_file_is_the_working_directory_one_then_the_shipped_one(
        tmp_path, monkeypatch, lead208_files, shipped_params):
    params, _ = lead208_files
    monkeypatch.chdir(tmp_path)
    assert nucdef.scan(208, 82)["Ec"].tobytes() == nucdef.scan(208, 82, shipped_params)["Ec"].tobytes()
    shutil.copy(params, tmp_path / "DENSPARA.SKM")
    assert nucdef.default_params() == "DENSPARA.SKM"
    assert nucdef.scan(208, 82)["Ec"].tobytes() == nucdef.scan(208, 82, params)["Ec"].tobytes()


def test_fit_equals_the_command_record(run_program):
    record = nucdef.fit(110, 46)
    done = run_program("nucdef-fit", [110, 46])
    assert done.returncode == 0, done.stderr
    assert record.line + "\n" == done.stdout
    assert (record.A, record.Z, record.N) == (110, 46, 64)
    fields = [float(x) for x in done.stdout.split()]
    assert fields[3:] == [round(v, 4) for v in (record.a_p, record.R_p, record.a_n, record.R_n,
                                                 record.rms_p, record.rms_n, record.E)]
    # A fitted record scans a nucleus that the shipped table lacks.
    rows = nucdef.scan(110, 46, record)
    assert rows["R_p"][5] == pytest.approx(record.R_p, abs=1e-6)


def test_read_params_holds_the_fits_of_the_shipped_table(shipped_params):
    table = nucdef.read_params(shipped_params)
    assert list(table) == ["A", "Z", "N", "a_p", "R_p", "a_n", "R_n", "rms_p", "rms_n", "E", "line"]
    assert len(table["A"]) == 56 and list(table["line"][:2]) == [5, 6]
    np.testing.assert_array_equal(table["N"], table["A"] - table["Z"])
    # The table is nucdef-fit's: the fit of oxygen-16 rounds to its record.
    k = int(np.flatnonzero((table["A"] == 16) & (table["Z"] == 8))[0])
    record = nucdef.fit(16, 8)
    for key in ["a_p", "R_p", "a_n", "R_n", "rms_p", "rms_n", "E"]:
        assert table[key][k] == round(getattr(record, key), 4), key


def test_read_result_asterisks_and_bad_files(tmp_path, lead208_files):
    _, pinned = lead208_files
    lines = pinned.read_text().splitlines(keepends=True)
    wide = tmp_path / "wide.DAT"
    # A value too wide for its field, as nucdef prints it.
    wide.write_text("".join(lines[:6]) + lines[6][:19] + "*" * 12 + lines[6][31:] + "".join(lines[7:]))
    with pytest.warns(RuntimeWarning, match=r"line 7: Ec was printed as asterisks"):
        result = nucdef.read_result(wide)
    assert np.isnan(result["Ec"][0]) and result["Ec"][1] == 815.902

    header_only = tmp_path / "header.DAT"
    header_only.write_text("".join(lines[:6]))
    assert len(nucdef.read_result(header_only)["beta2"]) == 0

    cases = [
        ("".join(lines[:6]) + " 1.0 2.0\n", r"line 7: expected a row of 67 characters"),
        ("".join(lines[:3]), r"line 4: expected the 6 header lines"),
        ("x" + "".join(lines[1:]), r"line 1: expected ' A, Z= '"),
        ("".join(lines[:6]) + lines[6].replace("811.6699", "811.66x9"), r"line 7: expected Ec as a number"),
    ]
    for text, message in cases:
        bad = tmp_path / "bad.DAT"
        bad.write_text(text)
        with pytest.raises(ValueError, match=message):
            nucdef.read_result(bad)
    with pytest.raises(FileNotFoundError):
        nucdef.read_result(tmp_path / "missing.DAT")
