#pragma once

// Forward declarations of the window model, for headers that only pass these types along.

class TApplication;
class TButton;
class TCanvas;
class TCheckBox;
class TComboBox;
class TComponent;
class TControl;
class TCustomForm;
class TEdit;
class TFileDialog;
class TForm;
class TGauge;
class TGroupBox;
class TLabel;
class TListBox;
class TMemo;
class TMenuItem;
class TOpenDialog;
class TPageControl;
class TPanel;
class TPopupMenu;
class TSaveDialog;
class TSpeedButton;
class TSpinEdit;
class TStringGrid;
class TTabSheet;
class TTimer;
class TTreeNode;
class TTreeView;
class TVclBackend;
class TWinControl;
class THeadlessBackend;
