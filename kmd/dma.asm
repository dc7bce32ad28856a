; DMA.KMD - the two 8237A DMA controllers and their page registers. Each page register
; (81h-8Fh) and each channel's address and count register (through the byte pointer flip-flop)
; must keep 0000h, FFFFh, 5555h and AAAAh, and all of them a value of their own at once (no
; two answering as one). Then a block transfer that software requests on channel 1 (bytes) and
; on channel 5 (words), verify mode, must run to terminal count: the status register shows it,
; the count has gone round to FFFFh and the address moved on by the transfer. Everything is
; put back as the BIOS leaves it: channels 0-3 and 5-7 masked, channel 4 cascading DMA 1.
        bits 16
        org 0
%include "kmd.inc"

TESTNUM         equ 11
MAX_LISTED      equ 8                   ; failed reads listed; the rest are counted
BLOCK_COUNT     equ 00FFh               ; the transfer: 256 cycles
BLOCK_ADDRESS   equ 1000h

start:  kmd_enter
        kmd_dispatch identify, run, interrogate

identify:
        kmd_identify TESTNUM, desc
interrogate:
        kmd_return RESULT_OK

run:    mov ax, MAX_LISTED
        call kmd_limit_begin
        mov word [pages_bad], 0
        mov word [registers_bad], 0
        pushf
        cli
        call mask_all
        call test_pages
        call test_registers
        call test_unique
        mov bx, 1
        call test_block
        mov bx, 5
        call test_block
        call put_back
        popf
        mov si, t_more
        mov di, t_more2
        call kmd_limit_end
        kmd_finish desc

; --- the registers ---------------------------------------------------------------------------

; mask_all: no channel takes requests while its registers are written (DMA 2's channel 4 too:
; that holds DMA 1 off as well).
mask_all:
        mov al, 0Fh
        out 0Fh, al
        out 0DEh, al
        ret

; put_back: the BIOS's state: DMA 1's channels masked, DMA 2's but channel 4; page registers as
; they were.
put_back:
        mov al, 0Fh
        out 0Fh, al
        mov al, 0C0h                    ; channel 4: cascade
        out 0D6h, al
        mov al, 0Eh
        out 0DEh, al
        mov si, saved_pages
        mov dx, 81h
.page:  lodsb
        out dx, al
        inc dx
        cmp dx, 90h
        jb .page
        ret

; test_pages: each page register keeps the four patterns; their values are saved first.
test_pages:
        mov di, saved_pages
        mov dx, 81h
.save:  in al, dx
        mov [di], al
        inc di
        inc dx
        cmp dx, 90h
        jb .save
        mov dx, 81h
.port:  mov si, byte_patterns
.pat:   lodsb
        out dx, al
        jmp short $+2
        mov ah, al
        in al, dx
        cmp al, ah
        je .next
        call bad_page
.next:  cmp si, byte_patterns_end
        jb .pat
        inc dx
        cmp dx, 90h
        jb .port
        ; Each one its own value at once.
        mov dx, 81h
.fill:  mov al, dl
        xor al, 0A0h
        out dx, al
        inc dx
        cmp dx, 90h
        jb .fill
        mov dx, 81h
.check: mov ah, dl
        xor ah, 0A0h
        in al, dx
        cmp al, ah
        je .ok
        call bad_page
.ok:    inc dx
        cmp dx, 90h
        jb .check
        ret

; bad_page: "DMA PAGE REGISTER AT PORT xxH: WROTE xxH, READ xxH" for port DX, AH written, AL read.
bad_page:
        push ax
        push bx
        push si
        mov bx, dx
        sub bx, 81h
        shl bx, 1
        mov si, [reg_bits + bx]
        test [pages_bad], si
        jnz .done                       ; told already
        or [pages_bad], si
        call kmd_limit
        jc .done
        mov si, t_page
        call kmd_error
        mov ax, dx
        call kmd_hex8
        mov si, t_wrote
        call kmd_put
        pop si
        pop bx
        pop ax
        push ax
        push bx
        push si
        xchg al, ah
        call kmd_hex8
        mov si, t_read
        call kmd_put
        pop si
        pop bx
        pop ax
        push ax
        push bx
        push si
        call kmd_hex8
        mov si, t_endh
        call kmd_put
.done:  pop si
        pop bx
        pop ax
        ret

; test_registers: each channel's address and count register keeps the four word patterns.
test_registers:
        xor bx, bx                      ; channel
.chan:  xor cx, cx                      ; 0 address, 1 count
.reg:   mov si, word_patterns
.pat:   lodsw
        push cx
        call reg_port
        call write_reg
        call read_reg
        mov cx, ax                      ; CX read
        mov ax, [si - 2]                ; AX written
        cmp ax, cx
        je .next
        pop di
        push di
        call bad_register
.next:  pop cx
        cmp si, word_patterns_end
        jb .pat
        inc cx
        cmp cx, 2
        jb .reg
        inc bx
        cmp bx, 8
        jb .chan
        ret

; test_unique: all sixteen registers hold a value of their own at once.
test_unique:
        xor bx, bx
.fill:  xor cx, cx
.fill2: call unique_value
        push cx
        call reg_port
        call write_reg
        pop cx
        inc cx
        cmp cx, 2
        jb .fill2
        inc bx
        cmp bx, 8
        jb .fill
        xor bx, bx
.check: xor cx, cx
.check2:
        push cx
        call reg_port
        call read_reg
        pop di                          ; DI = which register
        push di
        mov cx, ax                      ; CX read
        push cx
        mov cx, di
        call unique_value               ; AX expected
        pop cx
        cmp ax, cx
        je .ok
        call bad_register
.ok:    pop cx
        inc cx
        cmp cx, 2
        jb .check2
        inc bx
        cmp bx, 8
        jb .check
        ret

; unique_value: AX = a value of its own for channel BX's register CX (0 address, 1 count).
unique_value:
        mov ax, bx
        shl ax, 1
        add ax, cx
        mov ah, al
        xor ax, 3C81h
        ret

; reg_port: DX = the port of channel BX's address (CX 0) or count (CX 1) register.
reg_port:
        push bx
        mov dx, bx
        and dx, 3
        shl dx, 1
        add dx, cx                      ; register 0-7 of its controller
        cmp bx, 4
        jb .one
        shl dx, 1
        add dx, 0C0h
.one:   pop bx
        ret

; write_reg / read_reg: AX through the flip-flop at DX, low byte first, for channel BX.
write_reg:
        call clear_flipflop
        out dx, al
        jmp short $+2
        xchg al, ah
        out dx, al
        xchg al, ah
        ret
read_reg:
        call clear_flipflop
        in al, dx
        jmp short $+2
        mov ah, al
        in al, dx
        xchg al, ah
        ret
clear_flipflop:
        push ax
        push dx
        mov dx, 0Ch
        cmp bx, 4
        jb .one
        mov dx, 0D8h
.one:   out dx, al
        pop dx
        pop ax
        ret

; bad_register: "DMA CHANNEL n ADDRESS REGISTER AT PORT xxH: WROTE xxxxH, READ xxxxH (BITS
; xxxxH)" for channel BX, register DI (0 address, 1 count), port DX, AX written, CX read.
bad_register:
        push bx
        push si
        push ax
        mov si, bx                      ; the register's bit: channel x 2 + DI
        shl si, 1
        add si, di
        shl si, 1
        mov si, [reg_bits + si]
        test [registers_bad], si
        pop ax
        jnz .done                       ; told already
        or [registers_bad], si
        call kmd_limit
        jc .done
        mov si, t_channel
        call kmd_error
        push ax
        mov ax, bx
        call kmd_dec
        mov si, t_address
        test di, di
        jz .name
        mov si, t_count
.name:  call kmd_put
        mov ax, dx
        call kmd_hex8
        pop ax
        call kmd_mismatch
.done:  pop si
        pop bx
        ret

; --- a transfer ------------------------------------------------------------------------------

; test_block: a block of BLOCK_COUNT + 1 verify cycles that software requests on channel BX (1
; or 5) must end at terminal count: status bit, count FFFFh, the address past the block.
test_block:
        mov cx, 0
        call reg_port
        mov ax, BLOCK_ADDRESS
        call write_reg
        mov cx, 1
        call reg_port
        mov ax, BLOCK_COUNT
        call write_reg
        mov al, bl
        and al, 3
        or al, 80h                      ; block mode, verify, increment, no auto-initialisation
        mov dx, 0Bh
        mov di, 08h                     ; the status register
        cmp bx, 4
        jb .mode
        mov dx, 0D6h
        mov di, 0D0h
.mode:  out dx, al
        xchg dx, di
        in al, dx                       ; clears the terminal count bits
        xchg dx, di
        mov al, bl
        and al, 3
        or al, 04h                      ; set the request
        add dx, -2                      ; the request register, just below the mode's
        cmp bx, 4
        jb .req
        add dx, -2
.req:   out dx, al
        mov dx, di
        in al, dx
        mov [status], al
        mov cl, bl
        and cl, 3
        mov ah, 1
        shl ah, cl
        test al, ah
        jnz .counted
        call kmd_limit
        jc .ret
        mov si, t_channel
        call kmd_error
        mov ax, bx
        call kmd_dec
        mov si, t_no_tc
        call kmd_put
        mov al, [status]
        call kmd_hex8
        mov si, t_end_paren
        call kmd_put
        ret
.counted:
        mov cx, 1
        call reg_port
        call read_reg
        cmp ax, 0FFFFh
        je .address
        mov cx, ax
        mov ax, 0FFFFh
        mov di, 1
        call bad_after
.address:
        xor cx, cx
        call reg_port
        call read_reg
        cmp ax, BLOCK_ADDRESS + BLOCK_COUNT + 1
        je .ret
        mov cx, ax
        mov ax, BLOCK_ADDRESS + BLOCK_COUNT + 1
        xor di, di
        call bad_after
.ret:   ret

; bad_after: "DMA CHANNEL n ADDRESS REGISTER AFTER THE TRANSFER: EXPECTED xxxxH, READ xxxxH"
bad_after:
        push si
        call kmd_limit
        jc .ret
        mov si, t_channel
        call kmd_error
        push ax
        mov ax, bx
        call kmd_dec
        mov si, t_address_after
        test di, di
        jz .name
        mov si, t_count_after
.name:  call kmd_put
        pop ax
        call kmd_hex16
        mov si, t_read
        call kmd_put
        mov ax, cx
        call kmd_hex16
        mov si, t_endh
        call kmd_put
.ret:   pop si
        ret

desc    db "DMA CONTROLLERS, PAGE REGISTERS, TERMINAL COUNT", 0
t_page  db "DMA PAGE REGISTER AT PORT ", 0
t_channel db "DMA CHANNEL ", 0
t_address db " ADDRESS REGISTER AT PORT ", 0
t_count db " COUNT REGISTER AT PORT ", 0
t_wrote db "H: WROTE ", 0
t_read  db "H, READ ", 0
t_endh  db "H", 13, 10, 0
t_end_paren db "H)", 13, 10, 0
t_no_tc db ": A BLOCK TRANSFER DID NOT REACH TERMINAL COUNT (STATUS ", 0
t_address_after db " ADDRESS AFTER A BLOCK TRANSFER: EXPECTED ", 0
t_count_after db " COUNT AFTER A BLOCK TRANSFER: EXPECTED ", 0
t_more  db "DMA: ", 0
t_more2 db " MORE FAILED READS NOT LISTED", 13, 10, 0

byte_patterns db 00h, 0FFh, 55h, 0AAh
byte_patterns_end:
word_patterns dw 0000h, 0FFFFh, 5555h, 0AAAAh
word_patterns_end:

; One bit for each page register (81h up) and each channel's two registers: a failure of it
; was told already.
reg_bits    dw 1, 2, 4, 8, 10h, 20h, 40h, 80h, 100h, 200h, 400h, 800h, 1000h, 2000h, 4000h, 8000h
pages_bad   dw 0
registers_bad dw 0
status      db 0
saved_pages times 15 db 0

        kmd_library
